// The one crossing between the program's CP932 text and Qt's strings.
#pragma once

#include <QString>
#include <string>

namespace fennel {

QString Qs(const std::string& cp932);
std::string Cp(const QString& text);
// A text of several lines: CR LF inside the program, LF in a text widget.
QString QsLines(const std::string& cp932);
std::string CpLines(const QString& text);

}  // namespace fennel

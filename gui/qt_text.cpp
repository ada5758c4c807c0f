/*
 * Converts between CP932 strings and QString by way of UTF-8; the Lines forms drop CR for widgets
 * and restore CR LF coming back.
 */
#include "gui/qt_text.h"

#include "message/line_ends.h"
#include "platform/text.h"

namespace fennel {

QString Qs(const std::string& cp932) { return QString::fromStdString(Cp932ToUtf8(cp932)); }

std::string Cp(const QString& text) { return Utf8ToCp932(text.toStdString()); }

QString QsLines(const std::string& cp932) {
  QString s = Qs(cp932);
  s.remove(u'\r');
  return s;
}

std::string CpLines(const QString& text) { return ToCrLf(Cp(text)); }

}  // namespace fennel

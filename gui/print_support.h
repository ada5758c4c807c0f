// Printing a mail with Qt Print Support: page setup, preview, and printing
// to a printer or a PDF file. The page carries the header line (time,
// title, page number) with a rule under it, then the mail's print lines in
// 10-point "ＭＳ ゴシック" inside the margins.
#pragma once

#include <QPrinter>
#include <cstdint>
#include <string>

#include "ui/editor/print_document.h"

class QWidget;

namespace fennel {

class MailWindow;

// The margins of a printed page (millimetres) unless page setup changed them.
inline constexpr double kPrintMarginMm = 20.0;

// Prints every page of doc on printer (already set up: a printer or a PDF
// file). time and title make the page header. False when nothing could be
// printed (the printer would not start).
bool PrintMail(QPrinter& printer, const PrintDocument& doc, int64_t time, const std::string& title);

// The default margins, set once per window's printer (page setup may
// change them afterwards).
void PreparePrinter(QPrinter& printer);

void RunPageSetup(QPrinter& printer, QWidget* parent);
void RunPrintPreview(MailWindow& window);
void RunPrint(MailWindow& window);

}  // namespace fennel

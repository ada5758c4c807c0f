/*
 * Draws a mail onto a QPrinter page by page, and wraps Qt's page setup, preview and print dialogs
 * around that drawing. PrintMail is the one drawing path. RunPrintPreview calls it from the
 * preview's paint request, and RunPrint calls it after the print dialog is accepted. Both pass the
 * window's printer, print document, date and title.
 */
#include "gui/print_support.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>

#include "gui/mail_window.h"
#include "gui/qt_text.h"

namespace fennel {

void PreparePrinter(QPrinter& printer) {
  printer.setPageMargins(QMarginsF(kPrintMarginMm, kPrintMarginMm, kPrintMarginMm, kPrintMarginMm),
                         QPageLayout::Millimeter);
}

bool PrintMail(QPrinter& printer, const PrintDocument& doc, int64_t time, const std::string& title) {
  QPainter p;
  if (!p.begin(&printer)) return false;
  QFont font(Qs("ＭＳ ゴシック"), 10);
  font.setStyleHint(QFont::Monospace);
  p.setFont(font);
  // Metrics are taken against the printer, so heights are in printer pixels, the same units as the
  // paint rect below.
  const QFontMetrics fm(font, &printer);
  const int lineHeight = fm.height() + fm.leading();
  // The painter's origin is the top left of the printable area inside the
  // margins.
  const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
  const int perPage = PrintDocument::LinesPerPage(area.height(), 0, 0, lineHeight);
  const int pages = PrintDocument::PageCount(doc.LineCount(), perPage);
  // At 600 dpi the rule is 600 * 20 / 1440 ≈ 8.3 pixels wide.
  const qreal rule = printer.resolution() * 20.0 / 1440.0;  // 20 twips
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) printer.newPage();
    const QString header = Qs(PrintDocument::PageHeader(time, title, page, pages));
    p.drawText(0, fm.ascent(), header);
    p.save();
    p.setPen(QPen(Qt::black, rule));
    const int y = lineHeight * 3 / 2;
    p.drawLine(QPointF(0, y), QPointF(fm.horizontalAdvance(header), y));
    p.restore();
    const auto [first, last] = doc.PageLines(page, perPage);
    for (int i = first; i <= last; ++i)
      p.drawText(0, (i - first + 2) * lineHeight + fm.ascent(), Qs(doc.PrintLine(i)));
  }
  // The result is whether the painter finished cleanly.
  return p.end();
}

void RunPageSetup(QPrinter& printer, QWidget* parent) {
  QPageSetupDialog dlg(&printer, parent);
  dlg.exec();
}

void RunPrintPreview(MailWindow& window) {
  QPrintPreviewDialog dlg(&window.printer(), &window);
  dlg.setWindowTitle(Qs("印刷ﾌﾟﾚﾋﾞｭｰ"));
  // The preview may ask for its pages more than once, and each request prints afresh from the
  // window's current state.
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &window, [&window](QPrinter* printer) {
    PrintMail(*printer, window.PrintDocumentOf(), window.editor().date, Cp(window.printTitle()));
  });
  dlg.exec();
}

void RunPrint(MailWindow& window) {
  QPrintDialog dlg(&window.printer(), &window);
  if (dlg.exec() != QDialog::Accepted) return;
  PrintMail(window.printer(), window.PrintDocumentOf(), window.editor().date, Cp(window.printTitle()));
}

}  // namespace fennel

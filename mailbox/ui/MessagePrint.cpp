/*
 * Prints text lines at a fixed step down the page, with a printer and painter made anew for each
 * call.
 */
#include "mailbox/ui/MessagePrint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

namespace zc {

namespace {

std::function<void(QPrinter&)> setupHandler;

constexpr int kLeft = 40, kTop = 30;

}  // namespace

QStringList PrintHeader(const QString& label, const QString& name, const QString& subject, const QString& date) {
  return {label + name, "Betreff: " + subject, "Datum  : " + date, QString(78, '-')};
}

bool PrintMessageLines(const QStringList& lines) {
  QPrinter printer;
  if (setupHandler) setupHandler(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont font("Courier New", 11);
  font.setStyleHint(QFont::TypeWriter);
  painter.setFont(font);
  const QFontMetrics metrics(painter.font(), &printer);
  const int step = metrics.boundingRect("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZAÖÜÄ").height() + 4;
  const int bottom = painter.viewport().height();
  int k = 1;
  for (const QString& line : lines) {
    // A line that would reach past the page starts the next one.
    if (k > 1 && step * k + kTop + step > bottom) {
      // With a step of 20 and a bottom of 100, lines start at 50 and 70; a third would end at 110
      // and so opens a new page. The test for k > 1 gives even a very low page one line instead of
      // leaving it empty.
      printer.newPage();
      k = 1;
    }
    painter.drawText(kLeft, step * k + kTop + metrics.ascent(), line);
    ++k;
  }
  return painter.end();
}

void SetPrinterSetupHandler(std::function<void(QPrinter&)> handler) { setupHandler = std::move(handler); }

}  // namespace zc

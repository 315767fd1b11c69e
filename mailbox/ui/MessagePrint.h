// Printing of the read and write windows: the lines one under the other in
// "Courier New" 11 on a new printer, going on to further pages when a page
// is full, so a long message loses no line.
#pragma once

#include <QStringList>
#include <functional>

class QPrinter;

namespace zc {

// The header lines every printed message starts with: "Von    : " or
// "An     : " (label), "Betreff: ", "Datum  : " and a line of 78 "-".
QStringList PrintHeader(const QString& label, const QString& name, const QString& subject, const QString& date);

// False when the printer could not start (no printer, a file not
// writable); the caller tells the user.
bool PrintMessageLines(const QStringList& lines);

// Tests and the screens: sets up each new printer before it starts (a PDF
// file in place of the system's printer); null: the system's default printer.
void SetPrinterSetupHandler(std::function<void(QPrinter&)> handler);

}  // namespace zc

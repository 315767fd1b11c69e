// The text of a PDF written by Qt's printer, page by page and one string for
// each drawn text, its glyphs mapped back through the fonts' ToUnicode
// tables. Enough for our own print-outs; not a reader for PDFs in general.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace zc::test {

struct PdfPages {
  std::vector<QStringList> Pages;
  // Every drawn text of every page in order.
  QStringList AllLines() const {
    QStringList all;
    for (const auto& p : Pages) all += p;
    return all;
  }
};

namespace pdf_detail {

inline QByteArray Inflate(const QByteArray& z) {
  // qUncompress wants the size first; it grows its buffer past the hint.
  QByteArray framed(4, '\0');
  framed[1] = 0x10;  // a 1 MB hint
  framed += z;
  return qUncompress(framed);
}

inline QString Utf16(const QString& hex) {
  QString s;
  for (int i = 0; i + 4 <= hex.size(); i += 4) s += QChar(static_cast<char16_t>(hex.mid(i, 4).toUShort(nullptr, 16)));
  return s;
}

}  // namespace pdf_detail

inline PdfPages ReadPdfText(const QString& path) {
  using namespace pdf_detail;
  QFile f(path);
  PdfPages result;
  if (!f.open(QIODevice::ReadOnly)) return result;
  const QByteArray data = f.readAll();
  // Objects by number: the dictionary and the (inflated) stream.
  std::map<int, std::pair<QByteArray, QByteArray>> objects;
  for (qsizetype at = 0;;) {
    const qsizetype start = data.indexOf(" 0 obj", at);
    if (start < 0) break;
    qsizetype numStart = start;
    while (numStart > 0 && data[numStart - 1] >= '0' && data[numStart - 1] <= '9') --numStart;
    const int nr = data.mid(numStart, start - numStart).toInt();
    const qsizetype end = data.indexOf("endobj", start);
    if (end < 0) break;
    QByteArray body = data.mid(start + 6, end - start - 6);
    QByteArray stream;
    const qsizetype s = body.indexOf("stream\n");
    if (s >= 0) {
      const qsizetype e = body.lastIndexOf("endstream");
      stream = body.mid(s + 7, e - s - 7);
      if (stream.endsWith('\n')) stream.chop(1);
      body = body.left(s);
      if (body.contains("/FlateDecode")) stream = Inflate(stream);
    }
    objects[nr] = {body, stream};
    at = end + 6;
  }
  // Glyph to text, from every ToUnicode table (our print-outs use one font).
  std::map<ushort, QString> glyphs;
  for (const auto& [nr, o] : objects) {
    const QString cmap = QString::fromLatin1(o.second);
    if (!cmap.contains("begincmap")) continue;
    static const QRegularExpression range("<([0-9A-Fa-f]{4})>\\s*<([0-9A-Fa-f]{4})>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]+>)");
    static const QRegularExpression hexes("<([0-9A-Fa-f]+)>");
    static const QRegularExpression one("<([0-9A-Fa-f]{4})>\\s*<([0-9A-Fa-f]+)>");
    for (const QString& section : {QStringLiteral("bfrange"), QStringLiteral("bfchar")}) {
      for (qsizetype at = 0; (at = cmap.indexOf("begin" + section, at)) >= 0;) {
        const qsizetype end = cmap.indexOf("end" + section, at);
        const QString part = cmap.mid(at, end - at);
        at = end;
        if (section == "bfchar") {
          for (auto it = one.globalMatch(part); it.hasNext();) {
            const auto c = it.next();
            glyphs[c.captured(1).toUShort(nullptr, 16)] = Utf16(c.captured(2));
          }
          continue;
        }
        for (auto it = range.globalMatch(part); it.hasNext();) {
          const auto r = it.next();
          const ushort lo = r.captured(1).toUShort(nullptr, 16), hi = r.captured(2).toUShort(nullptr, 16);
          const QString dst = r.captured(3);
          if (dst.startsWith('[')) {
            ushort g = lo;
            for (auto h = hexes.globalMatch(dst); h.hasNext() && g <= hi; ++g) glyphs[g] = Utf16(h.next().captured(1));
          } else {
            const ushort base = dst.mid(1, dst.size() - 2).toUShort(nullptr, 16);
            for (ushort g = lo; g <= hi && g >= lo; ++g) glyphs[g] = QString(QChar(static_cast<char16_t>(base + (g - lo))));
          }
        }
      }
    }
  }
  // The pages in the order of the page tree.
  QList<int> kids;
  for (const auto& [nr, o] : objects) {
    if (!o.first.contains("/Type /Pages")) continue;
    static const QRegularExpression ref("(\\d+) 0 R");
    const qsizetype k = o.first.indexOf("/Kids");
    const QString list = QString::fromLatin1(o.first.mid(k, o.first.indexOf(']', k) - k));
    for (auto it = ref.globalMatch(list); it.hasNext();) kids += it.next().captured(1).toInt();
  }
  for (int page : kids) {
    static const QRegularExpression contents("/Contents (\\d+) 0 R");
    const auto c = contents.match(QString::fromLatin1(objects[page].first));
    const QString content = QString::fromLatin1(objects[c.captured(1).toInt()].second);
    QStringList lines;
    static const QRegularExpression block("BT(.*?)ET", QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression shown("<([0-9A-Fa-f]+)>\\s*Tj");
    for (auto b = block.globalMatch(content); b.hasNext();) {
      QString text;
      const QString part = b.next().captured(1);
      for (auto t = shown.globalMatch(part); t.hasNext();) {
        const QString hex = t.next().captured(1);
        for (int i = 0; i + 4 <= hex.size(); i += 4) text += glyphs[hex.mid(i, 4).toUShort(nullptr, 16)];
      }
      // Qt's table gives the blank's glyph as a tab.
      text.replace('\t', ' ');
      lines += text;
    }
    result.Pages.push_back(lines);
  }
  return result;
}

}  // namespace zc::test

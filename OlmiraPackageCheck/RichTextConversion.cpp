/*
 * Converts between a QTextDocument and the Qt-free RichText model in both directions. ToRichText
 * walks every block and then every fragment, turning text fragments into formatted runs and image
 * fragments into picture runs. Pictures are resolved through the caller's PictureLookup by image
 * name. InsertRichText goes the other way at a cursor: it starts a new block for each paragraph
 * after the first and hands each picture run to the caller's PictureInserter. A FixedPitchCache
 * lives for one ToRichText call, so QFontInfo is consulted once per family.
 */
#include "RichTextConversion.h"

#include <cmath>
#include <map>

#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace {

class FixedPitchCache {
 public:
  bool IsFixedPitch(const QFont& font) {
    // An empty families list falls back to family().
    const QString family = font.families().value(0, font.family());
    auto it = m_known.find(family);
    // The cache is keyed on family alone, so the first font seen for a family decides its pitch
    // for the whole conversion.
    if (it == m_known.end()) it = m_known.emplace(family, QFontInfo(font).fixedPitch()).first;
    return it->second;
  }

 private:
  std::map<QString, bool> m_known;
};

RichTextRun TextRun(const QString& text, const QFont& font, FixedPitchCache* pitches) {
  RichTextRun run;
  run.text = text.toStdString();
  run.fontFamily = font.families().value(0, font.family()).toStdString();
  run.fixedPitch = pitches->IsFixedPitch(font);
  double points = font.pointSizeF();
  // A font sized in pixels is converted at 0.75 points per pixel: 16 px gives 12 pt, which gives
  // 24 half points.
  if (points <= 0 && font.pixelSize() > 0) points = font.pixelSize() * 0.75;
  // 8 pt gives 16 and 10.5 pt gives 21; a font with no usable size gives 0, which the model reads
  // as the default size.
  run.halfPoints = points > 0 ? static_cast<int>(std::lround(points * 2)) : 0;
  run.bold = font.bold();
  run.italic = font.italic();
  run.underline = font.underline();
  return run;
}

}  // namespace

RichText ToRichText(const QTextDocument& document, const PictureLookup& findPicture) {
  RichText result;
  FixedPitchCache pitches;
  const QFont defaultFont = document.defaultFont();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    RichTextParagraph paragraph;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QTextCharFormat format = fragment.charFormat();
      const QString text = fragment.text();
      if (format.isImageFormat()) {
        // Adjacent copies of one picture share a fragment: one run per character.
        for (qsizetype i = 0; i < text.size(); ++i) {
          // A name the lookup does not know produces no run, so that picture is left out of the
          // result.
          std::optional<RichTextPicture> picture = findPicture(format.toImageFormat().name());
          if (!picture) continue;
          RichTextRun run;
          run.isPicture = true;
          run.picture = std::move(*picture);
          paragraph.runs.push_back(std::move(run));
        }
        continue;
      }
      QString plain = text;
      // Replacement characters that carry no image format are dropped; a fragment made only of
      // them yields no run.
      plain.remove(QChar::ObjectReplacementCharacter);
      if (plain.isEmpty()) continue;
      // resolve fills unset properties from the document's default font, so every run records an
      // explicit family and size.
      paragraph.runs.push_back(TextRun(plain, format.font().resolve(defaultFont), &pitches));
    }
    // Every block, even an empty one, becomes a paragraph, which keeps blank lines in the saved
    // file.
    result.paragraphs.push_back(std::move(paragraph));
  }
  // This keeps the model's rule that a document is never empty.
  if (result.paragraphs.empty()) result.paragraphs.emplace_back();
  return result;
}

void InsertRichText(QTextCursor& cursor, const RichText& text, const PictureInserter& insertPicture) {
  for (std::size_t p = 0; p < text.paragraphs.size(); ++p) {
    // The first paragraph's runs join the block the cursor is already in; each later paragraph
    // starts a new block.
    if (p > 0) cursor.insertBlock();
    for (const RichTextRun& run : text.paragraphs[p].runs) {
      if (run.isPicture) {
        insertPicture(cursor, run.picture);
        continue;
      }
      // A fresh format for each run means bold, italic or underline never carry over from the
      // previous run; an empty family or zero size leaves that property unset.
      QTextCharFormat format;
      if (!run.fontFamily.empty()) format.setFontFamilies({QString::fromStdString(run.fontFamily)});
      // 21 half points gives 10.5 pt.
      if (run.halfPoints > 0) format.setFontPointSize(run.halfPoints / 2.0);
      if (run.bold) format.setFontWeight(QFont::Bold);
      if (run.italic) format.setFontItalic(true);
      if (run.underline) format.setFontUnderline(true);
      cursor.insertText(QString::fromStdString(run.text), format);
    }
  }
}

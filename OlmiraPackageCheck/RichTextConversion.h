#pragma once
// Converts between the editable rich text of the view (a QTextDocument) and
// the RichText that the RTF writer and reader deal in.
//
// Thread-safety: user-interface thread only (fonts are looked up).

#include <functional>
#include <optional>

#include <QString>

#include "RichText.h"

class QTextCursor;
class QTextDocument;

// Every block becomes a paragraph and every fragment a run with its effective
// font (the document's default font fills in what the fragment leaves open).
// Each picture is asked of `findPicture` by its image name; pictures it does
// not know are left out.
using PictureLookup = std::function<std::optional<RichTextPicture>(const QString& imageName)>;
RichText ToRichText(const QTextDocument& document, const PictureLookup& findPicture);

// Appends `text` at `cursor`: paragraphs become blocks, runs take their
// character formats, and each picture is handed to `insertPicture`.
using PictureInserter = std::function<void(QTextCursor& cursor, const RichTextPicture& picture)>;
void InsertRichText(QTextCursor& cursor, const RichText& text, const PictureInserter& insertPicture);

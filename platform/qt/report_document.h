// A report (the document of a rich-text editor, platform/rich_text.h) as a
// toolkit text document, for the report window the view shows: the text
// runs in their character formats and alignments, the tables with their
// cells, the pictures at their page size, a page break as a new page.
#pragma once

#include <QTextDocument>

#include "platform/rich_text.h"

namespace platform::qtview {

// Replaces what `doc` holds with the editor's document.
void FillReportDocument(QTextDocument* doc, const RichTextEditor& editor);

}  // namespace platform::qtview

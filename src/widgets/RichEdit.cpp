#include "widgets/RichEdit.h"

#include "core/Exception.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace platform {

namespace {

// The format of everything Lines.Add appends: regular, in the document's font. Every property is
// set, so that the format of a styled character before the insertion point does not leak in.
const QTextCharFormat& regularFormat()
{
    static const QTextCharFormat format = [] {
        QTextCharFormat regular;
        regular.setFontWeight(QFont::Normal);
        regular.setFontItalic(false);
        regular.setFontUnderline(false);
        regular.setFontStrikeOut(false);
        return regular;
    }();
    return format;
}

// How many characters a break starting at index takes in text: 2 for CR LF, 1 otherwise.
qsizetype breakWidth(const QString& text, qsizetype index)
{
    return text.at(index) == QLatin1Char('\r') && index + 1 < text.size()
            && text.at(index + 1) == QLatin1Char('\n')
        ? 2
        : 1;
}

// The pieces text makes between its line breaks, each frame marker replaced.
QStringList piecesOf(const QString& text)
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    const auto addPiece = [&](qsizetype end) {
        QString piece = text.mid(pieceStart, end - pieceStart);
        piece.replace(QChar(0xFDD0), QChar::ReplacementCharacter);
        piece.replace(QChar(0xFDD1), QChar::ReplacementCharacter);
        pieces.append(piece);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!RichEdit::isLineBreak(text.at(i)))
            continue;
        addPiece(i);
        i += breakWidth(text, i) - 1;
        pieceStart = i + 1;
    }
    addPiece(text.size());
    return pieces;
}

// The lengths below are counted in qsizetype; the document itself counts in int.
int toInt(qsizetype value)
{
    return static_cast<int>(std::clamp<qsizetype>(value, 0, std::numeric_limits<int>::max()));
}

// The layout of a document nobody looks at: every change is taken without laying a line out.
class UnseenLayout : public QAbstractTextDocumentLayout {
public:
    explicit UnseenLayout(QTextDocument* document)
        : QAbstractTextDocumentLayout(document)
    {
    }
    void draw(QPainter*, const PaintContext&) override { }
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override { }
};

// The format a style set gives a character: every property set, as Lines.Add and setStyle set them.
QTextCharFormat formatOf(std::uint8_t bits)
{
    if (bits == 0)
        return regularFormat();
    const TFontStyles styles = TFontStyles::fromBits(bits);
    QTextCharFormat format;
    format.setFontWeight(styles.contains(fsBold) ? QFont::Bold : QFont::Normal);
    format.setFontItalic(styles.contains(fsItalic));
    format.setFontUnderline(styles.contains(fsUnderline));
    format.setFontStrikeOut(styles.contains(fsStrikeOut));
    return format;
}

TFontStyles stylesOf(const QTextCharFormat& format)
{
    TFontStyles styles;
    if (format.fontWeight() > QFont::Normal)
        styles = styles | fsBold;
    if (format.fontItalic())
        styles = styles | fsItalic;
    if (format.fontUnderline())
        styles = styles | fsUnderline;
    if (format.fontStrikeOut())
        styles = styles | fsStrikeOut;
    return styles;
}

// How many characters a line and its replacement share at their start, and then at their end. The line
// holds no break, so neither ever splits one of the replacement's.
std::pair<qsizetype, qsizetype> commonEnds(const QString& old, const QString& text)
{
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(old.size(), text.size());
    while (prefix < shorter && old.at(prefix) == text.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && old.at(old.size() - 1 - suffix) == text.at(text.size() - 1 - suffix))
        ++suffix;
    return {prefix, suffix};
}

// The text edit, with a layout that lays nothing out until it is first shown.
class PageView : public QTextEdit {
public:
    explicit PageView(QWidget* parent)
        : QTextEdit(parent)
    {
        // First, so that not even the settings below lay the empty document out again.
        document()->setDocumentLayout(new UnseenLayout(document()));
        setLineWrapMode(QTextEdit::NoWrap);
        // Both scroll bars, each shown when the text needs it.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Pasted text comes in as plain text, like the text the program puts in.
        setAcceptRichText(false);
        // A rendered page is thousands of insertions nobody undoes.
        document()->setUndoRedoEnabled(false);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        layOutForShowing();
        QTextEdit::showEvent(event);
    }

private:
    void layOutForShowing()
    {
        if (m_laidOut)
            return;
        m_laidOut = true;
        // A document without a layout gets Qt's own on the next request, which lays the whole text out
        // once and tells the edit's control about it. The removal itself must not be announced: the
        // control would ask for the new layout at once and be told of it twice.
        {
            const QSignalBlocker quiet(document());
            document()->setDocumentLayout(nullptr);
        }
        document()->documentLayout();
        // The edit sizes its scroll bars and page as after a resize.
        QResizeEvent resize(size(), QSize(-1, -1));
        QTextEdit::resizeEvent(&resize);
    }

    bool m_laidOut = false;
};

} // namespace

RichEdit::RichEdit(QWidget* parent)
    : QWidget(parent)
{
    static const QFont courier = [] {
        QFont font(QStringLiteral("Courier New"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        return font;
    }();
    setFont(courier);
    // Taken by the tab order as a text edit is, and handed to the text edit once there is one.
    setFocusPolicy(Qt::StrongFocus);
}

QTextEdit* RichEdit::textEdit() const
{
    if (m_edit)
        return m_edit;
    auto* self = const_cast<RichEdit*>(this);
    auto* edit = new PageView(self);
    edit->setLineWidth(m_lineWidth);
    edit->setGeometry(rect());
    Page page = std::move(m_page);
    m_page = Page();
    if (!page.lines.isEmpty()) {
        QTextDocument* document = edit->document();
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        for (qsizetype line = 0; line < page.lines.size(); ++line) {
            const QString& text = page.lines.at(line);
            const std::vector<std::uint8_t>& styles = page.styles.at(static_cast<std::size_t>(line));
            if (styles.empty()) {
                cursor.insertText(text, regularFormat());
                cursor.insertBlock(QTextBlockFormat(), regularFormat());
                continue;
            }
            // Runs of one style each, then the break in its own.
            qsizetype run = 0;
            for (qsizetype i = 1; i <= text.size(); ++i) {
                if (i == text.size()
                    || styles[static_cast<std::size_t>(i)] != styles[static_cast<std::size_t>(run)]) {
                    cursor.insertText(
                        text.mid(run, i - run), formatOf(styles[static_cast<std::size_t>(run)]));
                    run = i;
                }
            }
            cursor.insertBlock(QTextBlockFormat(), formatOf(styles.back()));
        }
        cursor.endEditBlock();
        cursor.setPosition(page.anchor);
        cursor.setPosition(page.position, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }
    // Right after this widget in the tab order, and given the focus this widget is given.
    setTabOrder(self, edit);
    self->setFocusProxy(edit);
    m_edit = edit;
    if (isVisible())
        edit->show();
    return edit;
}

QTextDocument* RichEdit::document() const
{
    return textEdit()->document();
}

QTextCursor RichEdit::textCursor() const
{
    return textEdit()->textCursor();
}

QString RichEdit::toPlainText() const
{
    return textEdit()->toPlainText();
}

QScrollBar* RichEdit::horizontalScrollBar() const
{
    return textEdit()->horizontalScrollBar();
}

QScrollBar* RichEdit::verticalScrollBar() const
{
    return textEdit()->verticalScrollBar();
}

QTextEdit::LineWrapMode RichEdit::lineWrapMode() const
{
    return m_edit ? m_edit->lineWrapMode() : QTextEdit::NoWrap;
}

Qt::ScrollBarPolicy RichEdit::horizontalScrollBarPolicy() const
{
    return m_edit ? m_edit->horizontalScrollBarPolicy() : Qt::ScrollBarAsNeeded;
}

Qt::ScrollBarPolicy RichEdit::verticalScrollBarPolicy() const
{
    return m_edit ? m_edit->verticalScrollBarPolicy() : Qt::ScrollBarAsNeeded;
}

void RichEdit::setLineWidth(int width)
{
    m_lineWidth = width;
    if (m_edit)
        m_edit->setLineWidth(width);
}

void RichEdit::showEvent(QShowEvent* event)
{
    textEdit();
    QWidget::showEvent(event);
}

void RichEdit::resizeEvent(QResizeEvent* event)
{
    if (m_edit)
        m_edit->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool RichEdit::isLineBreak(QChar character)
{
    return character == QLatin1Char('\r') || character == QLatin1Char('\n')
        || character == QChar::ParagraphSeparator;
}

// ---- the page, before the text edit ----------------------------------------------------------------

int RichEdit::pageEnd() const
{
    return m_page.lines.isEmpty() ? 0 : m_page.starts.back() + toInt(m_page.lines.last().size()) + 1;
}

int RichEdit::lineAt(int position) const
{
    // The last line whose start is at or before position; the count of lines past the last break.
    const auto after = std::upper_bound(m_page.starts.begin(), m_page.starts.end(), position);
    const int line = static_cast<int>(after - m_page.starts.begin()) - 1;
    if (line >= 0 && position > m_page.starts[static_cast<std::size_t>(line)] + m_page.lines.at(line).size())
        return line + 1;
    return std::max(line, 0);
}

std::uint8_t RichEdit::pageStyleAt(int line, int column) const
{
    const std::vector<std::uint8_t>& styles = m_page.styles.at(static_cast<std::size_t>(line));
    return styles.empty() ? 0 : styles.at(static_cast<std::size_t>(column));
}

void RichEdit::setPageStyleAt(int line, int column, std::uint8_t style)
{
    std::vector<std::uint8_t>& styles = m_page.styles.at(static_cast<std::size_t>(line));
    if (styles.empty()) {
        if (style == 0)
            return;
        styles.assign(static_cast<std::size_t>(m_page.lines.at(line).size()) + 1, 0);
    }
    styles.at(static_cast<std::size_t>(column)) = style;
}

std::uint8_t RichEdit::pageCaretStyle(int position) const
{
    // As QTextCursor::charFormat: at the start of a block that has text, its first character's;
    // anywhere else, the character's before the caret (a line break's too).
    const int line = lineAt(position);
    if (line < m_page.lines.size() && position == m_page.starts[static_cast<std::size_t>(line)]
        && !m_page.lines.at(line).isEmpty())
        return pageStyleAt(line, 0);
    const int before = position - 1;
    // Before the first character: the first block's format, which nothing here changes.
    if (before < 0)
        return 0;
    const int beforeLine = lineAt(before);
    return pageStyleAt(beforeLine, before - m_page.starts[static_cast<std::size_t>(beforeLine)]);
}

void RichEdit::addToPage(const QString& text)
{
    const int end = pageEnd();
    for (QString& piece : piecesOf(text)) {
        m_page.starts.push_back(pageEnd());
        m_page.lines.append(std::move(piece));
        m_page.styles.emplace_back();
    }
    // A caret at the end, where the text goes in, moves on with it, as in a document.
    if (m_page.position == end)
        m_page.position = pageEnd();
    if (m_page.anchor == end)
        m_page.anchor = pageEnd();
}

void RichEdit::replaceInPage(int index, const QString& text)
{
    const QString old = m_page.lines.at(index);
    const auto [prefix, suffix] = commonEnds(old, text);
    const qsizetype removed = old.size() - prefix - suffix;
    const auto lineIndex = static_cast<std::size_t>(index);

    // What is removed goes first; the new characters then take the style the caret finds there.
    std::vector<std::uint8_t> styles = m_page.styles[lineIndex];
    if (styles.empty())
        styles.assign(static_cast<std::size_t>(old.size()) + 1, 0);
    styles.erase(styles.begin() + prefix, styles.begin() + prefix + removed);
    const QString kept = QString(old).remove(prefix, removed);
    m_page.lines[index] = kept;
    m_page.styles[lineIndex] = styles;
    const int start = m_page.starts[lineIndex] + toInt(prefix);
    const std::uint8_t style = pageCaretStyle(start);

    // The line splits at each break of the new text: the first part keeps the line's start, the last
    // its end and its break; every new break takes the style too.
    const QStringList pieces = piecesOf(text.mid(prefix, text.size() - prefix - suffix));
    qsizetype inserted = pieces.size() - 1;
    for (qsizetype piece = 0; piece < pieces.size(); ++piece) {
        const QString& added = pieces.at(piece);
        inserted += added.size();
        const bool first = piece == 0;
        const bool last = piece + 1 == pieces.size();
        QString line = (first ? kept.left(prefix) : QString()) + added;
        std::vector<std::uint8_t> ofLine(styles.begin(), first ? styles.begin() + prefix : styles.begin());
        ofLine.insert(ofLine.end(), static_cast<std::size_t>(added.size()), style);
        if (last) {
            line += kept.mid(prefix);
            ofLine.insert(ofLine.end(), styles.begin() + prefix, styles.end());
        } else {
            ofLine.push_back(style);
        }
        // A regular line keeps no styles.
        if (std::all_of(ofLine.begin(), ofLine.end(), [](std::uint8_t s) { return s == 0; }))
            ofLine.clear();
        const qsizetype at = index + piece;
        if (first) {
            m_page.lines[at] = line;
            m_page.styles[lineIndex] = std::move(ofLine);
        } else {
            m_page.lines.insert(at, line);
            m_page.styles.insert(m_page.styles.begin() + at, std::move(ofLine));
        }
    }
    m_page.starts.resize(static_cast<std::size_t>(m_page.lines.size()));
    for (qsizetype i = index + 1; i < m_page.lines.size(); ++i)
        m_page.starts[static_cast<std::size_t>(i)]
            = m_page.starts[static_cast<std::size_t>(i - 1)] + toInt(m_page.lines.at(i - 1).size()) + 1;
    // The caret at the end of the new text, before what was kept after it.
    m_page.position = m_page.anchor = start + toInt(inserted) + toInt(suffix);
}

// ---- the operations ---------------------------------------------------------------------------------

int RichEdit::LineList::Count() const
{
    if (!m_owner.m_edit)
        return toInt(m_owner.m_page.lines.size());
    const QTextDocument* document = m_owner.m_edit->document();
    const int blocks = document->blockCount();
    return document->lastBlock().length() == 1 ? blocks - 1 : blocks;
}

QString RichEdit::LineList::at(int index) const
{
    m_owner.checkLine(index);
    if (!m_owner.m_edit)
        return m_owner.m_page.lines.at(index);
    return m_owner.m_edit->document()->findBlockByNumber(index).text();
}

void RichEdit::LineList::Add(const QString& text)
{
    if (!m_owner.m_edit) {
        if (m_owner.textLength() + lengthOf(text) + 2 > MaxLength)
            insertionError();
        m_owner.addToPage(text);
        return;
    }
    QTextDocument* document = m_owner.m_edit->document();
    const bool unterminated = document->lastBlock().length() > 1;
    const qsizetype added = lengthOf(text) + 2 + (unterminated ? 2 : 0);
    if (m_owner.textLength() + added > MaxLength)
        insertionError();

    const QTextCharFormat& format = regularFormat();
    QTextCursor cursor(document);
    // The end by its position: moving there would weigh the text's direction on the way.
    cursor.setPosition(document->characterCount() - 1);
    cursor.beginEditBlock();
    if (unterminated)
        cursor.insertBlock(QTextBlockFormat(), format);
    insertLines(cursor, text, format);
    cursor.insertBlock(QTextBlockFormat(), format);
    cursor.endEditBlock();
}

void RichEdit::LineList::replace(int index, const QString& text)
{
    m_owner.checkLine(index);
    if (!m_owner.m_edit) {
        const qsizetype oldSize = m_owner.m_page.lines.at(index).size();
        if (m_owner.textLength() - oldSize + lengthOf(text) > MaxLength)
            insertionError();
        m_owner.replaceInPage(index, text);
        return;
    }
    QTextEdit& edit = *m_owner.m_edit;
    const QTextBlock block = edit.document()->findBlockByNumber(index);
    const QString old = block.text();
    if (m_owner.textLength() - old.size() + lengthOf(text) > MaxLength)
        insertionError();

    const auto [prefix, suffix] = commonEnds(old, text);

    QTextCursor cursor(edit.document());
    const int start = block.position() + toInt(prefix);
    cursor.setPosition(start);
    cursor.setPosition(start + toInt(old.size() - prefix - suffix), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextCharFormat format = cursor.charFormat();
    insertLines(cursor, text.mid(prefix, text.size() - prefix - suffix), format);
    cursor.endEditBlock();
    cursor.setPosition(cursor.position() + toInt(suffix));
    edit.setTextCursor(cursor);
}

QStringList RichEdit::LineList::toStringList() const
{
    if (!m_owner.m_edit)
        return m_owner.m_page.lines;
    QStringList lines;
    const int count = Count();
    lines.reserve(count);
    QTextBlock block = m_owner.m_edit->document()->firstBlock();
    for (int i = 0; i < count; ++i, block = block.next())
        lines.append(block.text());
    return lines;
}

TFontStyles RichEdit::TextAttributes::Style() const
{
    if (!m_owner.m_edit) {
        const Page& page = m_owner.m_page;
        const int caret
            = page.position == page.anchor ? page.position : std::min(page.position, page.anchor) + 1;
        return TFontStyles::fromBits(m_owner.pageCaretStyle(caret));
    }
    QTextCursor cursor = m_owner.m_edit->textCursor();
    if (cursor.hasSelection())
        cursor.setPosition(cursor.selectionStart() + 1);
    return stylesOf(cursor.charFormat());
}

void RichEdit::TextAttributes::setStyle(TFontStyles styles)
{
    if (!m_owner.m_edit) {
        Page& page = m_owner.m_page;
        const int from = std::min(page.position, page.anchor);
        const int to = std::max(page.position, page.anchor);
        if (from == to)
            return;
        int line = m_owner.lineAt(from);
        int column = from - page.starts[static_cast<std::size_t>(line)];
        for (int position = from; position < to; ++position) {
            m_owner.setPageStyleAt(line, column, styles.bits());
            if (++column > page.lines.at(line).size()) {
                ++line;
                column = 0;
            }
        }
        return;
    }
    QTextCursor cursor = m_owner.m_edit->textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.mergeCharFormat(formatOf(styles.bits()));
}

int RichEdit::SelStart() const
{
    if (!m_edit)
        return std::min(m_page.position, m_page.anchor);
    return m_edit->textCursor().selectionStart();
}

void RichEdit::setSelStart(int position)
{
    if (!m_edit) {
        m_page.position = m_page.anchor = std::clamp(position, 0, pageEnd());
        return;
    }
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(std::clamp(position, 0, m_edit->document()->characterCount() - 1));
    m_edit->setTextCursor(cursor);
}

int RichEdit::SelLength() const
{
    if (!m_edit)
        return std::abs(m_page.position - m_page.anchor);
    const QTextCursor cursor = m_edit->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void RichEdit::setSelLength(int length)
{
    if (!m_edit) {
        const int start = std::min(m_page.position, m_page.anchor);
        m_page.anchor = start;
        m_page.position = start + std::clamp(length, 0, pageEnd() - start);
        return;
    }
    QTextCursor cursor = m_edit->textCursor();
    const int start = cursor.selectionStart();
    const int end = m_edit->document()->characterCount() - 1;
    cursor.setPosition(start);
    cursor.setPosition(start + std::clamp(length, 0, end - start), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
}

int RichEdit::positionOfLine(int index) const
{
    const int count = Lines.Count();
    if (index < 0 || index > count)
        throw Exception(bilingual("RichEdit", "Line index out of bounds (%1)").arg(index));
    if (!m_edit)
        return index == count ? pageEnd() : m_page.starts[static_cast<std::size_t>(index)];
    if (index == count)
        return m_edit->document()->characterCount() - 1;
    return m_edit->document()->findBlockByNumber(index).position();
}

qsizetype RichEdit::textLength() const
{
    if (!m_edit)
        return qsizetype {pageEnd()} + m_page.lines.size();
    // characterCount() holds every character, each break as one, and the document's final end.
    const QTextDocument* document = m_edit->document();
    return qsizetype {document->characterCount()} - 1 + document->blockCount() - 1;
}

qsizetype RichEdit::lengthOf(const QString& text)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            i += breakWidth(text, i) - 1;
            length += 2;
        } else {
            ++length;
        }
    }
    return length;
}

void RichEdit::insertLines(QTextCursor& cursor, const QString& text, const QTextCharFormat& format)
{
    const QStringList pieces = piecesOf(text);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(pieces.at(i), format);
    }
}

void RichEdit::checkLine(int index) const
{
    if (index < 0 || index >= Lines.Count())
        throw Exception(bilingual("RichEdit", "Line index out of bounds (%1)").arg(index));
}

void RichEdit::insertionError()
{
    throw Exception(QStringLiteral("RichEdit line insertion error"));
}

} // namespace platform

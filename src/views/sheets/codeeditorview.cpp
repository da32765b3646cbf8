/*
 * Wraps a QScintilla editor with an HTML lexer and colours it from a small table of named themes.
 * The constructor loads the text, applies the default theme, font size and switches, and only then
 * starts to forward edits through textChanged(). Theme colours and the font go mainly to the
 * lexer, which styles the text, while the text itself and the whitespace and wrap switches live in
 * the editor.
 */
#include "codeeditorview.h"

#include <publish/debugline.h>

// The editor's headers use the plain Qt keywords, which this project switches off.
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

#include <QFontDatabase>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

QList<CodeEditorView::Theme> CodeEditorView::themes()
{
    QList<Theme> list{
        // Warm paper with bright threads: pink tags, blue attributes, green values.
        {u"friendship-bracelet"_s, QColor(u"#fdf6f0"_s), QColor(u"#3b2f3a"_s), QColor(u"#d6336c"_s),
         QColor(u"#1c7ed6"_s), QColor(u"#2b8a3e"_s), QColor(u"#9c8f99"_s), QColor(u"#e8590c"_s)},
        {u"night-thread"_s, QColor(u"#1f1d24"_s), QColor(u"#e9e4ee"_s), QColor(u"#f783ac"_s),
         QColor(u"#74c0fc"_s), QColor(u"#8ce99a"_s), QColor(u"#868e96"_s), QColor(u"#ffa94d"_s)},
    };
    // Sorted because setTheme() falls back to the first entry: "friendship-bracelet" comes before
    // "night-thread".
    std::sort(list.begin(), list.end(), [](const Theme &a, const Theme &b) { return a.name < b.name; });
    return list;
}

CodeEditorView::CodeEditorView(QString text, QWidget *parent)
    : QWidget(parent)
    , m_editor(new QsciScintilla(this))
    , m_lexer(new QsciLexerHTML(m_editor))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    m_editor->setLexer(m_lexer);
    // UTF-8 goes on before the text is loaded, or characters outside Latin-1 would be lost on the
    // way in.
    m_editor->setUtf8(true);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMarginWidth(0, 0);
    m_editor->setMarginWidth(1, 0);
    m_editor->setAutoIndent(true);
    m_editor->setText(text);
    setTheme(preferredTheme);
    setFontSize(14);
    setShowInvisibleCharacters(false);
    setLineWrapping(true);
    // Connected after the first setText(), so loading the initial text is not reported as a
    // change; a later setText() is, like typing.
    connect(m_editor, &QsciScintilla::textChanged, this, [this] {
        Publish::printDebugLine(u"Content Change"_s);
        Q_EMIT textChanged(m_editor->text());
    });
    Publish::printDebugLine(u"Loaded"_s);
}

CodeEditorView::~CodeEditorView() = default;

QString CodeEditorView::text() const
{
    return m_editor->text();
}

void CodeEditorView::setText(const QString &text)
{
    m_editor->setText(text);
}

void CodeEditorView::setTheme(const QString &name)
{
    const QList<Theme> all = themes();
    auto chosen = std::find_if(all.begin(), all.end(), [&name](const Theme &t) { return t.name == name; });
    if (chosen == all.end()) {
        Publish::printDebugLine(u"Load failed : no theme named "_s + name);
        // The first theme stands in, so themes() must not return an empty list.
        chosen = all.begin();
    }
    // Takes the name of the theme in use, which after a fallback differs from the one asked for.
    m_theme = chosen->name;
    // The plain colours go on first and the special ones below override them; the other way round
    // this loop would wipe out tags, attributes and values.
    for (int style = 0; style <= QsciLexerHTML::PHPDefault; ++style) {
        m_lexer->setPaper(chosen->paper, style);
        m_lexer->setColor(chosen->text, style);
    }
    m_lexer->setDefaultPaper(chosen->paper);
    m_lexer->setDefaultColor(chosen->text);
    for (int style : {int(QsciLexerHTML::Tag), int(QsciLexerHTML::UnknownTag), int(QsciLexerHTML::XMLTagEnd)})
        m_lexer->setColor(chosen->tag, style);
    for (int style : {int(QsciLexerHTML::Attribute), int(QsciLexerHTML::UnknownAttribute)})
        m_lexer->setColor(chosen->attribute, style);
    for (int style : {int(QsciLexerHTML::HTMLDoubleQuotedString), int(QsciLexerHTML::HTMLSingleQuotedString),
                      int(QsciLexerHTML::HTMLNumber)})
        m_lexer->setColor(chosen->value, style);
    m_lexer->setColor(chosen->comment, QsciLexerHTML::HTMLComment);
    m_lexer->setColor(chosen->entity, QsciLexerHTML::Entity);
    m_editor->setCaretForegroundColor(chosen->text);
    m_editor->setPaper(chosen->paper);
}

void CodeEditorView::setFontSize(int points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Integer arithmetic rounds down: the constructor's 14 gives 42 / 4 = 10 points. Pass at least
    // 2, since 1 would give 0 and Qt wants a size above zero.
    font.setPointSize(points * 3 / 4); // the sheets' points at the desktop's scale
    m_lexer->setFont(font);
    m_lexer->setDefaultFont(font);
}

void CodeEditorView::setShowInvisibleCharacters(bool show)
{
    m_editor->setWhitespaceVisibility(show ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    m_editor->setEolVisibility(show);
}

void CodeEditorView::setLineWrapping(bool wrap)
{
    m_editor->setWrapMode(wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

} // namespace Vorlet::Views

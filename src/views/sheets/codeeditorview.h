#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QsciLexerHTML;
class QsciScintilla;

namespace Vorlet::Views {

// The code editor of the sheets: HTML with highlighting in a named colour theme, a font size,
// and switches for invisible characters and line wrapping. Reports "Loaded", "Content Change"
// and "Load failed : <reason>" as debug lines.
class CodeEditorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeEditorView)
public:
    struct Theme
    {
        QString name;
        QColor paper;
        QColor text;
        QColor tag;
        QColor attribute;
        QColor value;
        QColor comment;
        QColor entity;
    };
    // The themes, by name.
    static QList<Theme> themes();
    static inline const QString preferredTheme = QStringLiteral("friendship-bracelet");

    explicit CodeEditorView(QString text = {}, QWidget *parent = nullptr);
    ~CodeEditorView() override;

    QString text() const;
    void setText(const QString &text);
    // The theme of that name, else the first by name.
    void setTheme(const QString &name);
    QString themeName() const { return m_theme; }
    void setFontSize(int points);
    void setShowInvisibleCharacters(bool show);
    void setLineWrapping(bool wrap);
    QsciScintilla *editor() const { return m_editor; }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QsciScintilla *m_editor;
    QsciLexerHTML *m_lexer;
    QString m_theme;
};

} // namespace Vorlet::Views

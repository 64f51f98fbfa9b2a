#pragma once
// The help window: the bundled help pages (resources/help/) in a browser window of their own,
// with Back, Forward and Contents. The MDI client opens it for Help contents (also F1) and Help
// on the keyboard, and keeps it until the program ends.

#include <QWidget>

class QTextBrowser;

class OHelpWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* ContentsTopic = "qrc:/mutara/help/contents.html";
    static constexpr const char* KeyboardTopic = "qrc:/mutara/help/keyboard.html";  // context 100

    explicit OHelpWindow(QWidget* owner);

    // Shows the topic (a page URL) and brings the window to the front.
    void ShowTopic(const QString& topic);

    QTextBrowser* Browser() const { return browser; }

private:
    QTextBrowser* browser;
};

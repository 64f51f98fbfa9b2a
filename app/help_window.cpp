/*
 * Shows help pages in a separate window with buttons for moving between them. ShowTopic loads a
 * page into the text browser, whose signals then keep the buttons and the window title in step
 * with its history.
 */
#include "app/help_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// The Qt::Window flag makes this a top-level window although it has an owner, which still destroys
// it.
OHelpWindow::OHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("helpWindow");
    setWindowTitle("Mutara Help");
    setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its main window

    browser = new QTextBrowser(this);
    browser->setObjectName("helpBrowser");
    browser->setOpenExternalLinks(false);

    auto* contents = new QPushButton("&Contents", this);
    auto* back = new QPushButton("&Back", this);
    auto* forward = new QPushButton("&Forward", this);
    // The history is empty at first; from then on the browser's two signals switch these buttons.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(ContentsTopic); });
    connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
    connect(browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    // Links, Back and Forward change the source too, so the title follows them as well as
    // ShowTopic. A page without a title leaves the plain window name.
    connect(browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser->documentTitle();
        setWindowTitle(title.isEmpty() ? "Mutara Help" : "Mutara Help - " + title);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser);
    resize(640, 560);
}

// Closing the window only hides it, so show brings it back; raise and activateWindow serve when it
// is already open behind another.
void OHelpWindow::ShowTopic(const QString& topic) {
    browser->setSource(QUrl(topic));
    show();
    raise();
    activateWindow();
}

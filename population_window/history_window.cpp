/*
 * Lists the voices of the client's archive in a table and lets the user hear, mark, export or
 * reuse them. The filters, the timers and the marking commands go through Refresh, which queries
 * the archive, hands the rows to the model and restores the selection by archive row. The model
 * holds copies of the voices, plus a pointer to the archive for tag edits and same-sound names.
 * The actions work on the copies that SelectedVoices returns. The window is a child of the client
 * and is found again by its object name.
 */
#include "population_window/history_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/client.h"
#include "app/status_bar.h"
#include "midi/voice_exchange.h"
#include "population_window/child.h"
#include "population_window/file_writing.h"
#include "population_window/new_open.h"
#include "sysex/syx_file.h"

namespace {

// The key by which HistoryWindowOf finds the window among the client's children; the constructor
// sets it.
const char HistoryObjectName[] = "historyWindow";

QString MarkText(archive::Mark mark) {
    switch (mark) {
    case archive::Mark::Favourite:
        return QStringLiteral("favourite");
    case archive::Mark::Hidden:
        return QStringLiteral("hidden");
    case archive::Mark::None:
        break;
    }
    return {};
}

// The comma form is also what the tag editor starts from, and setData splits it at the commas
// again.
QString TagsText(const std::vector<std::string>& tags) {
    QStringList list;
    for (const std::string& tag : tags)
        list << QString::fromStdString(tag);
    return list.join(QStringLiteral(", "));
}

}  // namespace

// The reset makes attached views drop their selection and current index, which is why Refresh
// saves both beforehand. The cached same-sound texts go as well, since they belong to the earlier
// state of the archive. A null `from` leaves the model read-only.
void OHistoryModel::SetVoices(std::vector<archive::Voice> shown, archive::Archive* from) {
    beginResetModel();
    rows = std::move(shown);
    voices = from;
    alsoKnownAs.clear();
    endResetModel();
}

// Maps an archive row, which identifies a voice, to its present place in the table; -1 if the
// voice is not listed.
int OHistoryModel::RowOf(std::int64_t archiveRow) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].row == archiveRow)
            return static_cast<int>(i);
    return -1;
}

// A valid parent means a cell, and cells of a table have no children, so the answer there is 0.
int OHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int OHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Asks the archive on first use and keeps the text under the voice's archive row. An empty answer
// is kept too, so a voice without other names is not looked up again at each repaint. The cache
// lasts until the next SetVoices.
QString OHistoryModel::AlsoKnownAsText(int row) const {
    const archive::Voice& voice = VoiceAt(row);
    auto found = alsoKnownAs.find(voice.row);
    if (found == alsoKnownAs.end()) {
        QStringList names;
        if (voices != nullptr)
            for (const std::string& name : voices->AlsoKnownAs(voice.row))
                names << QString::fromLatin1(name.c_str());
        const QString text = names.isEmpty()
                                 ? QString()
                                 : tr("also known as %1").arg(names.join(QStringLiteral(", ")));
        found = alsoKnownAs.emplace(voice.row, text).first;
    }
    return found->second;
}

QVariant OHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const archive::Voice& voice = VoiceAt(index.row());
    // Both roles give the same text, so an editor opens with the tags as the cell shows them.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Name:
            return QString::fromLatin1(voice.name.c_str());
        case When:
            return QDateTime::fromMSecsSinceEpoch(voice.lastHeardMs)
                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        case HowMade:
            return OStatusBar::LineageText(voice.lineage);
        case Mark:
            return MarkText(voice.mark);
        case Tags:
            return TagsText(voice.tags);
        case AlsoKnownAs:
            return AlsoKnownAsText(index.row());
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == When) {
        // %n is filled in by tr from the count and selects the plural form; %1 is left for arg.
        return tr("Heard %n time(s), first %1", nullptr, static_cast<int>(voice.timesHeard))
            .arg(QDateTime::fromMSecsSinceEpoch(voice.firstHeardMs)
                     .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    return {};
}

QVariant OHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Name:
        return tr("Name");
    case When:
        return tr("Heard");
    case HowMade:
        return tr("How made");
    case Mark:
        return tr("Mark");
    case Tags:
        return tr("Tags");
    case AlsoKnownAs:
        return tr("Same sound");
    default:
        return {};
    }
}

Qt::ItemFlags OHistoryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Tags)
        f |= Qt::ItemIsEditable;
    return f;
}

// Writes the edited tags to the archive first and changes the row only if that succeeded. The text
// is split at commas and trimmed: "bass,  soft" becomes "bass" and "soft". An empty text yields
// one empty string, not an empty list.
bool OHistoryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != Tags || role != Qt::EditRole || voices == nullptr)
        return false;
    std::vector<std::string> tags;
    for (const QString& tag : value.toString().split(QLatin1Char(',')))
        tags.push_back(tag.trimmed().toStdString());
    archive::Voice& voice = rows.at(static_cast<std::size_t>(index.row()));
    if (!voices->SetTags(voice.row, tags))
        return false;
    // Read back, so that the cell shows the tags as the archive holds them rather than as they
    // were typed.
    if (const std::optional<archive::Voice> stored = voices->Get(voice.row))
        voice.tags = stored->tags;
    emit dataChanged(index, index);
    return true;
}

OHistoryWindow::OHistoryWindow(OClient& client)
    : QWidget(&client, Qt::Tool), client(client), model(new OHistoryModel(this)) {
    setObjectName(HistoryObjectName);
    setWindowTitle(tr(Title));
    setAttribute(Qt::WA_DeleteOnClose, false);  // kept, with its search, when closed

    search = new QLineEdit(this);
    search->setObjectName("historySearch");
    search->setPlaceholderText(tr("Search names and tags"));
    search->setClearButtonEnabled(true);
    favouritesOnly = new QCheckBox(tr("&Favourites only"), this);
    showHidden = new QCheckBox(tr("Show h&idden"), this);
    soundsLike = new QCheckBox(tr("&Sounds like the current voice"), this);
    auto* filters = new QHBoxLayout;
    filters->addWidget(search, 1);
    filters->addWidget(favouritesOnly);
    filters->addWidget(showHidden);
    filters->addWidget(soundsLike);

    table = new QTableView(this);
    table->setObjectName("historyTable");
    // Must come before the selectionModel() connections below: setModel installs a new selection
    // model, and connections made to an earlier one would not hear of changes in this table.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only double-click and the edit key open an editor, and flags() permits it in the Tags column
    // alone.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // Widths for the texts the columns hold; measuring every row would cost a long list dearly.
    const int digit = table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Counted in digit widths, for columns 0 to 4; the last column stretches over the rest. With
    // digits 8 pixels wide, column 0 gets 14 * 8 = 112 pixels.
    const int widths[] = {14, 21, 40, 10, 16};
    for (int column = 0; column < int(std::size(widths)); ++column)
        table->setColumnWidth(column, widths[column] * digit);
    table->setAlternatingRowColors(true);

    putButton = new QPushButton(tr("&Put in current cell"), this);
    newPopulationButton = new QPushButton(tr("&New population from selected"), this);
    exportButton = new QPushButton(tr("&Export selected as bank..."), this);
    favouriteButton = new QPushButton(tr("Mark &favourite"), this);
    hideButton = new QPushButton(tr("&Hide"), this);
    clearMarkButton = new QPushButton(tr("Clear &mark"), this);
    emptyButton = new QPushButton(tr("Empty &history..."), this);
    auto* actions = new QHBoxLayout;
    for (QPushButton* button : {putButton, newPopulationButton, exportButton})
        actions->addWidget(button);
    actions->addStretch(1);
    auto* marks = new QHBoxLayout;
    for (QPushButton* button : {favouriteButton, hideButton, clearMarkButton})
        marks->addWidget(button);
    marks->addStretch(1);
    marks->addWidget(emptyButton);

    state = new QLabel(this);
    state->setObjectName("historyState");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table, 1);
    layout->addLayout(actions);
    layout->addLayout(marks);
    layout->addWidget(state);
    resize(900, 480);

    connect(search, &QLineEdit::textChanged, this, &OHistoryWindow::Refresh);
    for (QCheckBox* box : {favouritesOnly, showHidden, soundsLike})
        connect(box, &QCheckBox::toggled, this, &OHistoryWindow::Refresh);
    connect(putButton, &QPushButton::clicked, this, &OHistoryWindow::PutInCurrentCell);
    connect(newPopulationButton, &QPushButton::clicked, this,
            &OHistoryWindow::NewPopulationFromSelected);
    connect(exportButton, &QPushButton::clicked, this, &OHistoryWindow::ExportSelectedAsBank);
    connect(favouriteButton, &QPushButton::clicked, this,
            [this] { MarkSelected(archive::Mark::Favourite); });
    connect(hideButton, &QPushButton::clicked, this,
            [this] { MarkSelected(archive::Mark::Hidden); });
    connect(clearMarkButton, &QPushButton::clicked, this,
            [this] { MarkSelected(archive::Mark::None); });
    connect(emptyButton, &QPushButton::clicked, this, &OHistoryWindow::EmptyHistory);
    // Moving the current row, by mouse or by keyboard, plays the voice. Refresh moves it as well
    // when it restores the position, and without the `refreshing` check each refresh would send
    // that voice again.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!refreshing && current.isValid())
                    Audition(current.row());
            });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OHistoryWindow::UpdateButtons);
    // The active population window's current voice is what "sounds like" compares with.
    // A walk moves it often: the list is sorted anew once it pauses.
    resort.setSingleShot(true);
    resort.setInterval(ResortMs);
    connect(&resort, &QTimer::timeout, this, &OHistoryWindow::Refresh);
    // Calling start() on a running timer begins its interval anew, so Refresh runs only after
    // ResortMs without a further change. A hidden window is skipped here because showEvent
    // refreshes it anyway.
    connect(&client, &OClient::ShownVoiceChanged, this, [this] {
        if (soundsLike->isChecked() && isVisible())
            resort.start();
    });

    // Not while tags are being typed: the editor would go with the rows.
    poll.setInterval(RefreshMs);
    connect(&poll, &QTimer::timeout, this, [this] {
        const archive::Archive* voices = Voices();
        const QWidget* focus = QApplication::focusWidget();
        // An open cell editor sits inside the table, so a focused descendant of the table means
        // that editing is going on.
        const bool editing = focus != nullptr && focus != table && table->isAncestorOf(focus);
        if (voices != nullptr && voices->Count() != shownCount && !editing)
            Refresh();
    });
    // Comes last because it reads the filters, the table's selection and the buttons created
    // above.
    Refresh();
}

// Gives the archive if it is in order or still counts voices, else null. One that reports an error
// but has voices therefore stays usable, and Refresh adds its error to the state line. Callers
// must check for null.
archive::Archive* OHistoryWindow::Voices() const {
    archive::Archive* voices = client.VoiceArchive();
    return voices != nullptr && (voices->Ok() || voices->Count() > 0) ? voices : nullptr;
}

void OHistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The poll is stopped while the window is hidden, so the list may have fallen behind.
    Refresh();
    poll.start();
}

void OHistoryWindow::hideEvent(QHideEvent* event) {
    poll.stop();
    QWidget::hideEvent(event);
}

// Shows the text in the window until something else sets the state line, and for 5 seconds in the
// client's status bar, if there is one.
void OHistoryWindow::Say(const QString& text) {
    state->setText(text);
    if (OStatusBar* bar = client.StatusBar())
        bar->showMessage(text, 5000);
}

// Rebuilds the list from the archive and the filters. The order matters: selection and current row
// are noted while the old rows are still in the model, then the rows are replaced, then both are
// looked up again by archive row, since a voice's place in the table may have changed.
void OHistoryWindow::Refresh() {
    archive::Archive* voices = Voices();
    if (voices == nullptr) {
        // Voices() returns null both without an archive and for a failed, empty one; asking the
        // client again tells the two apart for the message.
        archive::Archive* failed = client.VoiceArchive();
        const QString why =
            failed != nullptr ? QString::fromStdString(failed->Error()) : tr("no archive is open");
        model->SetVoices({}, nullptr);
        state->setText(tr(NoArchiveText).arg(why));
        // No real count equals -1, so the poll refreshes as soon as an archive is available.
        shownCount = -1;
        UpdateButtons();
        return;
    }
    std::set<std::int64_t> selected;
    for (const archive::Voice& voice : SelectedVoices())
        selected.insert(voice.row);
    std::int64_t current = -1;
    if (const QModelIndex index = table->currentIndex(); index.isValid())
        current = model->VoiceAt(index.row()).row;

    archive::Query query;
    query.text = search->text().trimmed().toStdString();
    query.favouritesOnly = favouritesOnly->isChecked();
    query.includeHidden = showHidden->isChecked();
    query.limit = MostListed + 1;  // one more: whether there are more
    // Noted for the poll, which compares it with the archive's total, not with the number of rows
    // listed. A change that leaves the total as it was does not start a refresh there.
    shownCount = voices->Count();
    std::vector<archive::Voice> rows = voices->Find(query);
    // If MostListed + 1 rows come back, there are more and the extra one is dropped; exactly
    // MostListed means that the list is complete.
    const bool more = rows.size() > std::size_t(MostListed);
    if (more)
        rows.resize(MostListed);
    // Sorts only the rows already fetched and cut to the limit, so it does not bring in voices
    // beyond them. Without an active population window, or with a dead individual in its current
    // cell, the order of the query stays.
    if (soundsLike->isChecked()) {
        if (auto* child = dynamic_cast<OChild*>(client.ActiveChild());
            child != nullptr && !child->Current().IsDead())
            voices->SortBySimilarity(child->Current().data.data(), child->Current().data.size(),
                                     rows);
    }
    model->SetVoices(std::move(rows), voices);

    // Keeps the currentRowChanged handler from playing a voice while the position is put back.
    refreshing = true;
    QItemSelection selection;
    // Voices that the filters now leave out drop from the selection. Each row is selected across
    // all columns, because selectedRows() reports only rows that are selected in full.
    for (std::int64_t row : selected) {
        const int at = model->RowOf(row);
        if (at >= 0)
            selection.select(model->index(at, 0), model->index(at, OHistoryModel::ColumnCount - 1));
    }
    // NoUpdate moves the current index without touching the selection, which the next call
    // replaces as a whole.
    if (const int at = model->RowOf(current); at >= 0)
        table->selectionModel()->setCurrentIndex(model->index(at, 0),
                                                 QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    refreshing = false;
    state->setText(
        (more ? tr("The newest %1 voices listed: search to find older ones").arg(MostListed)
              : (model->rowCount() == 1 ? tr("1 voice listed")
                                        : tr("%1 voices listed").arg(model->rowCount()))) +
        (voices->Ok() ? QString()
                      : QStringLiteral(" - ") +
                            tr(NoArchiveText).arg(QString::fromStdString(voices->Error()))));
    // Called directly as well, since selectionChanged is not emitted when the selection stays
    // empty, while the archive may have come or gone.
    UpdateButtons();
}

// The commands on voices need a selection; emptying and the filters need an archive. Without an
// archive Refresh has emptied the model, so nothing can be selected either.
void OHistoryWindow::UpdateButtons() {
    const bool any = !table->selectionModel()->selectedRows().isEmpty();
    const bool open = Voices() != nullptr;
    for (QPushButton* button : {putButton, newPopulationButton, exportButton, favouriteButton,
                                hideButton, clearMarkButton})
        button->setEnabled(any);
    emptyButton->setEnabled(open);
    // The element type is spelled out because a braced list of QLineEdit and QCheckBox pointers
    // has no common type to deduce.
    for (QWidget* w :
         std::initializer_list<QWidget*>{search, favouritesOnly, showHidden, soundsLike})
        w->setEnabled(open);
}

// Returns copies in table order. selectedRows() promises no order, so the rows are sorted: front()
// is the topmost selected voice, and exports and new populations follow the list as shown. Being
// copies, they stay valid when a Refresh replaces the model's rows.
std::vector<archive::Voice> OHistoryWindow::SelectedVoices() const {
    QModelIndexList rows = table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<archive::Voice> voices;
    for (const QModelIndex& index : rows)
        if (index.row() < model->rowCount())
            voices.push_back(model->VoiceAt(index.row()));
    return voices;
}

// Rebuilds an individual from the archived block and sends it to the client's MIDI output. A
// failure is reported through Say and opens no dialog, as this runs on each move through the list.
void OHistoryWindow::Audition(int row) {
    if (row < 0 || row >= model->rowCount())
        return;
    OChromosome voice;
    voice.SetData(model->VoiceAt(row).block.data());
    if (!AuditionVoice(client.midiOut, voice).Ok())
        Say(tr("Voice not sent: \"%1\" is damaged.").arg(QString::fromLatin1(voice.name)));
}

// Takes only the topmost voice of the selection. Nothing is changed unless there is a population
// window and it is not busy.
void OHistoryWindow::PutInCurrentCell() {
    const std::vector<archive::Voice> voices = SelectedVoices();
    // The cast gives null both when no child is active and when the active one is not a population
    // window.
    auto* child = dynamic_cast<OChild*>(client.ActiveChild());
    if (voices.empty())
        return;
    if (child == nullptr) {
        Say(tr("No population window to put the voice in"));
        return;
    }
    if (child->Busy()) {
        Say(tr("The population window is busy"));
        return;
    }
    child->ReplaceCurrentVoice(voices.front().block.data(), voices.front().lineage,
                               tr("Put in current cell"));
    Say(tr("\"%1\" put in the current cell").arg(QString::fromLatin1(voices.front().name.c_str())));
}

void OHistoryWindow::NewPopulationFromSelected() {
    const std::vector<archive::Voice> voices = SelectedVoices();
    if (voices.empty())
        return;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<Lineage> lineages;
    // Blocks and lineages grow together, so that entry i of one belongs to entry i of the other.
    // The loop ends at MostVoices, and voices further down the table are left out.
    for (const archive::Voice& voice : voices) {
        if (blocks.size() == MostVoices)
            break;
        blocks.emplace_back(voice.block.begin(), voice.block.end());
        lineages.push_back(voice.lineage);
    }
    InitChildWithVoices(client, blocks, lineages);
    // Compares the number selected, not the number taken: with exactly MostVoices selected none
    // was left out, and the plain count is shown.
    Say(voices.size() > MostVoices
            ? tr("A new population of the first %1 of %2 voices selected")
                  .arg(MostVoices)
                  .arg(voices.size())
            : (blocks.size() == 1 ? tr("A new population of 1 voice")
                                  : tr("A new population of %1 voices").arg(blocks.size())));
}

// Writes the first MostVoices selected voices, in table order, to `path` without asking anything.
// Returns an empty string on success, else the reason from ReplaceFileContents.
QString OHistoryWindow::ExportSelectedTo(const QString& path) {
    const std::vector<archive::Voice> voices = SelectedVoices();
    // These point into the copies in `voices`, which must therefore live until BankDumpOf has read
    // them.
    std::vector<const std::uint8_t*> blocks;
    for (const archive::Voice& voice : voices)
        if (blocks.size() < MostVoices)
            blocks.push_back(voice.block.data());
    const std::vector<std::uint8_t> dump = BankDumpOf(blocks);
    return ReplaceFileContents(path, QByteArray(reinterpret_cast<const char*>(dump.data()),
                                                static_cast<qsizetype>(dump.size())));
}

void OHistoryWindow::ExportSelectedAsBank() {
    if (SelectedVoices().empty())
        return;
    QFileDialog dialog(this, tr("Export selected as bank"), QString(),
                       QString::fromLatin1(OChild::SysExFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromLatin1(OChild::SysExSuffix));
    dialog.selectFile(QStringLiteral("history.syx"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // The selection is read again here, after the dialog. Its event loop may have let the poll
    // refresh the list meanwhile, but Refresh keeps the selection by archive row.
    const QString why = ExportSelectedTo(path);
    if (!why.isEmpty()) {
        // arg with two strings fills both places in one pass, so a "%2" within the file name is
        // not taken for a place marker. Plain text keeps markup characters in the name from being
        // interpreted.
        QMessageBox box(QMessageBox::Warning, QString(),
                        tr("Cannot export \"%1\".\n%2").arg(path, why), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    Say(tr("Bank exported to %1").arg(path));
}

// Sets the mark on each selected voice; Mark::None clears it. The list is fetched again afterwards
// because a new mark can change which voices the filters let through.
void OHistoryWindow::MarkSelected(archive::Mark mark) {
    archive::Archive* voices = Voices();
    if (voices == nullptr)
        return;
    for (const archive::Voice& voice : SelectedVoices())
        voices->SetMark(voice.row, mark);
    Refresh();
}

void OHistoryWindow::EmptyHistory() {
    archive::Archive* voices = Voices();
    if (voices == nullptr)
        return;
    QMessageBox box(QMessageBox::Question, tr(Title), tr(EmptyQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Pressing Enter straight away answers No, and any result other than Yes leaves the archive
    // untouched.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    if (!voices->Clear())
        Say(tr("The history could not be emptied: %1")
                .arg(QString::fromStdString(voices->Error())));
    Refresh();
}

// Returns null until ShowHistoryWindow has created the window. Looking among the client's children
// each time spares a separate pointer that could outlive the window.
OHistoryWindow* HistoryWindowOf(OClient& client) {
    return client.findChild<OHistoryWindow*>(HistoryObjectName, Qt::FindDirectChildrenOnly);
}

// Creates the window on the first call and afterwards brings the same one back, with its search
// and filters as they were. raise and activateWindow matter when it is already open behind others.
// The client owns the window, so callers must not delete it.
OHistoryWindow* ShowHistoryWindow(OClient& client) {
    OHistoryWindow* window = HistoryWindowOf(client);
    if (window == nullptr)
        window = new OHistoryWindow(client);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

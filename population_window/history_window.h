#pragma once
// The History window: the voice archive (OClient::VoiceArchive) as a list, newest first, with
// each voice's name, when it was last heard, how it was made, its mark, its tags and the other
// names of its sound ("also known as ..."). A search field finds a part of a name or a tag,
// "Favourites only" and "Show hidden" filter, "Sounds like the current voice" orders the list
// by how near each voice sounds to the active population window's current voice, so that
// near-duplicates stand together. Selecting a row auditions its voice on the output the grid
// uses (it is not recorded again: the list would move under the user). The buttons put the
// selected voice into the current cell (one step), make a new population of up to 32 selected
// voices, export them as a bank, mark them, and empty the whole history after a question.
//
// A top-level tool window over the main window, not an MDI child: it works on the active
// population window, which an MDI child would deactivate by taking the focus, and it stays in
// view beside the grids while the user walks them. One per client (ShowHistoryWindow).

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

#include "archive/archive.h"

class OClient;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class OHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, When, HowMade, Mark, Tags, AlsoKnownAs, ColumnCount };

    explicit OHistoryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // The rows shown, in order; `voices` is the archive the "also known as" names come from and
    // the tags typed go to.
    void SetVoices(std::vector<archive::Voice> rows, archive::Archive* voices);
    const std::vector<archive::Voice>& Voices() const { return rows; }
    const archive::Voice& VoiceAt(int row) const { return rows.at(static_cast<std::size_t>(row)); }
    int RowOf(std::int64_t archiveRow) const;  // -1 when not shown

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The tags column: a comma-separated list, stored in the archive at once.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // "also known as NAME, NAME" for a row whose sound has other names; empty otherwise.
    QString AlsoKnownAsText(int row) const;

private:
    std::vector<archive::Voice> rows;
    archive::Archive* voices = nullptr;                   // where the rows and the tags edited go
    mutable std::map<std::int64_t, QString> alsoKnownAs;  // asked once per row and refresh
};

class OHistoryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* Title = "History";
    static constexpr const char* EmptyQuestion =
        "Empty the history? Every voice recorded in it is removed for good.";
    static constexpr const char* NoArchiveText = "No history: %1";
    static constexpr int MostVoices = 32;   // a population, a bank
    static constexpr int RefreshMs = 1000;  // how often a new voice in the archive is looked for
    // The newest this many that match are listed, so that a refresh stays quick however large
    // the archive grows; the search finds older ones.
    static constexpr int MostListed = 5000;
    static constexpr int ResortMs = 200;  // a walk's pause before "sounds like" sorts anew

    explicit OHistoryWindow(OClient& client);

    // The list read anew from the archive with the filters and order shown; the selection kept
    // where its rows are still listed.
    void Refresh();

    // The selected rows' voices, in the list's order.
    std::vector<archive::Voice> SelectedVoices() const;
    // The commands of the buttons. Each says in the status bar what it did or why not.
    void PutInCurrentCell();           // the first selected voice, one step in the active window
    void NewPopulationFromSelected();  // a new population window of the first 32 selected
    void ExportSelectedAsBank();       // the save dialog, then ExportSelectedTo
    QString ExportSelectedTo(const QString& path);  // "" when written, else why
    void MarkSelected(archive::Mark mark);
    void EmptyHistory();     // asks first (EmptyQuestion)
    void Audition(int row);  // the row's voice sent as the grid sends the current one

    OHistoryModel* Model() const { return model; }
    QTableView* Table() const { return table; }
    QLineEdit* SearchField() const { return search; }
    QCheckBox* FavouritesOnly() const { return favouritesOnly; }
    QCheckBox* ShowHidden() const { return showHidden; }
    QCheckBox* SoundsLikeCurrent() const { return soundsLike; }
    QLabel* StateLabel() const { return state; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    archive::Archive* Voices() const;
    void Say(const QString& text);
    void UpdateButtons();

    OClient& client;
    OHistoryModel* model;
    QTableView* table;
    QLineEdit* search;
    QCheckBox* favouritesOnly;
    QCheckBox* showHidden;
    QCheckBox* soundsLike;
    QLabel* state;  // the count shown, or why there is no history
    QPushButton* putButton;
    QPushButton* newPopulationButton;
    QPushButton* exportButton;
    QPushButton* favouriteButton;
    QPushButton* hideButton;
    QPushButton* clearMarkButton;
    QPushButton* emptyButton;
    QTimer poll;                   // looks for new voices while shown
    QTimer resort;                 // "sounds like" sorted anew once the current voice settles
    std::int64_t shownCount = -1;  // the archive's count at the last refresh
    bool refreshing = false;       // the selection is being put back: no audition
};

// The client's History window, made on first use, shown and raised (command 24367).
OHistoryWindow* ShowHistoryWindow(OClient& client);
// The client's History window when one was made, else nullptr.
OHistoryWindow* HistoryWindowOf(OClient& client);

/*
 * Carries a population between its file, the grid's individuals and the undo stack. Load reads
 * into the population and remembers the bytes of damaged voices; Save compares against those bytes
 * before it builds the whole file in memory and hands it on to replace the old one. Modified is
 * read from the undo stack alone, so saving and loading new voices mark the stack rather than a
 * flag. A change is bracketed by Snapshot and RecordStep, and Restore puts a recorded state back
 * and signals it.
 */
#include "population_window/population_document.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>
#include <QUndoStack>
#include <cstdio>
#include <cstdlib>

#include "app/recent_files.h"
#include "population_window/file_writing.h"
#include "population_window/undo_step.h"
#include "sysex/syx_file.h"

namespace {

// Why the population file reader refused a file it could open, for the message box.
QString DescribeRefusal(const PopulationReadFault& fault) {
    using Cause = PopulationReadFault::Cause;
    switch (fault.cause) {
    case Cause::NotPopulationFile:
        return QObject::tr("It is not a Mutara population file.");
    case Cause::VoiceLength:
        return QObject::tr("Its voices are %1 bytes long; Mutara's voices are %2 bytes.")
            .arg(fault.voiceLength)
            .arg(VoiceLength());
    case Cause::None:
    case Cause::Truncated:
        break;
    }
    // Causes without a text of their own leave the switch and share this general one.
    return QObject::tr("The file is truncated or damaged.");
}

// An individual named as the messages name it: its number 1-32, and its name when it has one
// (names are bytes as the file gave them; Latin-1 maps every byte, as in the grid).
QString Numbered(std::size_t individual, const std::string& name) {
    // Indices count from 0 and messages from 1: index 5 named Glass gives 6 "Glass", and without a
    // name just 6.
    const QString number = QString::number(individual + 1);
    return name.empty()
               ? number
               : QStringLiteral("%1 \"%2\"").arg(number, QString::fromLatin1(name.c_str()));
}

// The QByteArray constructor copies the bytes, so the result outlives the dump, which callers pass
// as a temporary.
QByteArray AsBytes(const std::vector<std::uint8_t>& dump) {
    return QByteArray(reinterpret_cast<const char*>(dump.data()), qsizetype(dump.size()));
}

}  // namespace

// The stack is a child of the document, which deletes it. Qt accepts an undo limit only while the
// stack is empty, hence here.
OPopulationDocument::OPopulationDocument() : undoStack(new QUndoStack(this)) {
    undoStack->setUndoLimit(UndoLimit);
}

OPopulationDocument::~OPopulationDocument() = default;

QString OPopulationDocument::Load(const QString& path) {
    QString why;
    std::FILE* file = OpenRegularFile(path, &why);
    if (file == nullptr) {
        return why;
    }
    PopulationReadFault fault;
    const bool read = population.Read(file, &fault);
    // Closed before the result is looked at, so that a refused file is closed too.
    std::fclose(file);
    if (!read) {
        return DescribeRefusal(fault);
    }
    damagedOnLoad = fault.damaged;
    for (const DamagedVoice& damaged : damagedOnLoad) {
        // Copied while the population is still exactly as read: SaveRefusal later compares against
        // these bytes. Individuals that were not damaged keep an empty block here.
        damagedBlocks[damaged.individual] = population.individuals[damaged.individual].data;
    }
    // Reached only after a successful read, so a refused file never becomes the document's file or
    // title.
    SetFileName(path);
    return {};
}

OPopulationDocument::DamagedVoicesMessage OPopulationDocument::DamagedOnLoadMessage() const {
    DamagedVoicesMessage message;
    const auto count = static_cast<int>(damagedOnLoad.size());
    if (count == 0) {
        return message;
    }
    QStringList names, details;
    for (const DamagedVoice& damaged : damagedOnLoad) {
        names << Numbered(damaged.individual, damaged.name);
        details << tr("%1: %2.").arg(Numbered(damaged.individual, damaged.name),
                                     QString::fromStdString(DescribeVoiceFault(damaged.voice)));
    }
    // The count fills %1 first; the file name and the list then go in together in one pass, so a
    // percent sign in the file name is not taken for a placeholder.
    message.text = (count == 1 ? tr("%1 voice in \"%2\" is damaged and was not opened: %3.")
                               : tr("%1 voices in \"%2\" are damaged and were not opened: %3."))
                       .arg(count)
                       .arg(fileName, names.join(QStringLiteral(", ")));
    message.informative =
        count == 1 ? tr("Its cell stays empty and it is never sent. Save writes it back "
                        "unchanged, until Evolve, Import or Receive replaces it.")
                   : tr("Their cells stay empty and they are never sent. Save writes them back "
                        "unchanged, until Evolve, Import or Receive replaces them.");
    message.details = details.join(QLatin1Char('\n'));
    return message;
}

VoiceBlockCheck OPopulationDocument::CheckVoice(std::size_t i) const {
    const OChromosome& individual = population.individuals[i];
    return CheckVoiceBlock(individual.data.data(), individual.data.size());
}

QString OPopulationDocument::DamagedVoiceText(std::size_t i, const VoiceBlockCheck& check) const {
    const char* name = population.individuals[i].name;
    // The named form ends in a comma because the sentence goes on after the name: Individual 6 of
    // 32, "Glass", has a damaged voice.
    const QString which = name[0] == '\0'
                              ? tr("Individual %1 of %2").arg(i + 1).arg(OPopulation::Size)
                              : tr("Individual %1 of %2, \"%3\",")
                                    .arg(i + 1)
                                    .arg(OPopulation::Size)
                                    .arg(QString::fromLatin1(name));
    return tr("%1 has a damaged voice: %2.")
        .arg(which, QString::fromStdString(DescribeVoiceFault(check)));
}

QString OPopulationDocument::SaveRefusal() const {
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        const VoiceBlockCheck check = CheckVoice(i);
        const OChromosome& individual = population.individuals[i];
        // A damaged voice passes only when it is dead and equals the block remembered for this
        // same index. Where Load found no damage the remembered block is empty, so no non-empty
        // block can match it. The first individual that fails is the one named.
        if (!check.Ok() && !(individual.IsDead() && individual.data == damagedBlocks[i])) {
            return DamagedVoiceText(i, check);
        }
    }
    return {};
}

// The old file stays whole until the new one is complete (ReplaceFileContents).
QString OPopulationDocument::Save(const QString& path) {
    // Open would give a damaged voice back dead: a living one, or one the file did not hold,
    // is not written at all.
    if (const QString refusal = SaveRefusal(); !refusal.isEmpty()) {
        return refusal;
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    // Writing goes to memory first, so a failure while serialising leaves the file at the path
    // untouched.
    std::FILE* memory = open_memstream(&bytes, &size);
    bool written = memory != nullptr && population.Write(memory);
    if (memory != nullptr) {
        // fclose stands first so that the stream is closed even after a failed write. It also
        // flushes, and only then are the buffer pointer and size final.
        written = std::fclose(memory) == 0 && written;
    }
    // A copy, so the buffer can be freed right away. If the stream never opened, the pointer is
    // null and the size 0, which gives an empty array and a harmless free.
    const QByteArray contents(bytes, static_cast<qsizetype>(size));
    std::free(bytes);

    const QString why = written ? ReplaceFileContents(path, contents) : tr("Out of memory.");
    // File name, saved state and recent files change only after the replacement has succeeded.
    if (!why.isEmpty()) {
        return why;
    }
    SetFileName(path);
    SetModified(false);
    RecentFiles::Add(path);
    return {};
}

QString OPopulationDocument::ExportVoice(const QString& path) const {
    if (const VoiceBlockCheck check = CheckVoice(CurrentIndex()); !check.Ok()) {
        return DamagedVoiceText(CurrentIndex(), check);
    }
    return ReplaceFileContents(path, AsBytes(VoiceDumpOf(Current().data.data())));
}

QString OPopulationDocument::ExportBank(const QString& path) const {
    return ReplaceFileContents(path, AsBytes(BankDump()));
}

QString OPopulationDocument::VoiceExportName() const {
    QString base = QString::fromLatin1(GetVoiceName(Current().data.data())).trimmed();
    // A slash would be read as a directory separator: a voice called "A/B " suggests A_B.syx.
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    return (base.isEmpty() ? tr("voice") : base) + QStringLiteral(".syx");
}

QString OPopulationDocument::BankExportName() const {
    // Only the last suffix is dropped: pop.v2.dat suggests pop.v2.syx.
    return HasFileName() ? QFileInfo(fileName).completeBaseName() + QStringLiteral(".syx")
                         : QStringLiteral("bank.syx");
}

QString OPopulationDocument::Title() const {
    if (HasFileName())
        return fileName;
    return untitledNumber <= 1 ? QString::fromLatin1(UntitledTitle)
                               : QStringLiteral("%1 %2")
                                     .arg(QString::fromLatin1(UntitledTitle))
                                     .arg(untitledNumber);
}

void OPopulationDocument::SetUntitledNumber(int number) {
    untitledNumber = number;
    emit TitleChanged(Title());
}

void OPopulationDocument::SetFileName(const QString& path) {
    fileName = path;
    emit TitleChanged(Title());
}

bool OPopulationDocument::Modified() const {
    return !undoStack->isClean();
}

void OPopulationDocument::SetModified(bool modified) {
    if (modified) {
        // Leaves the stack with no clean state at all, so undoing cannot reach one; setClean below
        // marks the present position instead.
        undoStack->resetClean();
    } else {
        undoStack->setClean();
    }
}

int OPopulationDocument::DeadCount() const {
    int dead = 0;
    for (const OChromosome& individual : population.individuals) {
        dead += individual.IsDead() ? 1 : 0;
    }
    return dead;
}

std::vector<std::uint8_t> OPopulationDocument::BankDump(std::uint8_t device) const {
    std::vector<const std::uint8_t*> blocks;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        // A null pointer holds the place of a damaged voice, so the voices after it keep their
        // slots. The pointers borrow from the population and are used only within this call.
        blocks.push_back(CheckVoice(i).Ok() ? population.individuals[i].data.data() : nullptr);
    }
    return BankDumpOf(blocks, device);
}

void OPopulationDocument::LoadVoices(const std::vector<std::vector<std::uint8_t>>& voices,
                                     const std::vector<Lineage>& lineages) {
    for (std::size_t i = 0; i < voices.size() && i < OPopulation::Size; ++i) {
        // SetData gets a bare pointer, so the length is checked first. A voice of another length
        // is skipped without moving the rest: if voice 3 is wrong, individual 3 stays as it was
        // and voice 4 still goes to individual 4.
        if (voices[i].size() == VoiceLength()) {
            population.individuals[i].SetData(voices[i].data());
            if (i < lineages.size())
                population.individuals[i].lineage = lineages[i];
        }
    }
    // No step is pushed for these voices, so the stack would otherwise still count as clean.
    SetModified(true);
}

std::shared_ptr<const OPopulationState> OPopulationDocument::Snapshot() const {
    // The state the step on top left behind, when nothing has changed it since; else a state
    // that shares with it what is unchanged.
    const int top = undoStack->index() - 1;
    // The stack's index is that of the next step to redo, so the last applied one lies just below:
    // index 3 means step 2. With nothing applied this is -1 and there is no state to share with.
    const OPopulationState* like = nullptr;
    if (top >= 0) {
        if (const auto* step = dynamic_cast<const OPopulationStep*>(undoStack->command(top))) {
            const std::shared_ptr<const OPopulationState>& after = step->After();
            // The cell is compared too: after a mere move of the selection a new state is made,
            // sharing with this one.
            if (after->Holds(population, column, row)) {
                return after;
            }
            // The raw pointer stays valid because the step on the stack keeps the state alive
            // during this call.
            like = after.get();
        }
    }
    return OPopulationState::Of(population, column, row, like);
}

void OPopulationDocument::RecordStep(const QString& text,
                                     std::shared_ptr<const OPopulationState> before, int mergeKey) {
    // Built before the push, which moves `before` away. The population must already hold the
    // finished change.
    auto after = OPopulationState::Of(population, column, row, before.get());
    // The stack takes ownership of the step, drops any undone steps above it and calls its redo at
    // once.
    undoStack->push(
        new OPopulationStep(*this, text, std::move(before), std::move(after), mergeKey));
}

void OPopulationDocument::Restore(const OPopulationState& state) {
    // The population is replaced before the signal, so receivers already see the restored
    // individuals. The document's own column and row are not set here; they travel in the signal.
    state.PutInto(population);
    emit Restored(state.column, state.row);
}

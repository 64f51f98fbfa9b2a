#pragma once
// What the MDI client expects of a population window. The window is a QMdiSubWindow added to
// the client (OClient::addSubWindow); the subwindow itself, or the widget it holds, implements
// this interface.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_target.h"
#include "genetics/breeding_options.h"
#include "voice_panel/shown_voice.h"

class OChildWindow : public OCommandTarget {
public:
    // The close query. Exit and closing the main window ask every population window in turn;
    // the first `false` keeps the program and every window open. May ask the user (and save).
    // The window's own close box is the window's business: it asks itself.
    virtual bool CanClose() = 0;

    // Activation, called by the client when the active population window changes: first with
    // false on the window that loses the activation, then with true on the one that gains it.
    // A modal dialog or another program taking the focus is not a change.
    virtual void EvMDIActivate(bool activated) = 0;

    // The menu text a command has in this window now (Undo and Redo name their step), or an
    // empty text for the command's usual one.
    virtual QString CommandText(CommandId id) const {
        static_cast<void>(id);
        return {};
    }
    // What the command trace (`mutara --trace-commands`) shows of this window after each
    // command, on one line; empty says nothing.
    virtual std::string TraceState() const { return {}; }
    // Whether a command's work goes on after it returned and will change what TraceState shows
    // (an evolve whose new voices are still being heard); the trace waits for it.
    virtual bool Settling() const { return false; }

    // The voice the voice panel shows for this window: the current individual's, or none when
    // it is dead. The window tells the client (OClient::NotifyShownVoice) when it changes.
    virtual std::optional<OShownVoice> ShownVoice() const { return std::nullopt; }

    // The voice panel's editor: byte `position` of the current voice set to `value`, as one
    // step of the window's undo, the voice sent again. Nothing for a byte the voice may not
    // take, a fixed byte, or a voice that is not editable (dead or damaged).
    virtual void EditVoiceByte(std::uint16_t position, std::uint8_t value) {
        EditVoiceBytes({{position, value}});
    }
    // Several bytes at once (a point of an envelope dragged in time and level), as one step; a
    // further edit of the same bytes moments later joins it. Nothing at all when one of them
    // may not take its value.
    virtual void EditVoiceBytes(const std::vector<OByteEdit>& edits) { static_cast<void>(edits); }

    // The voice panel's lock mark: part `part` (voice_parts) locked or unlocked. The locks
    // then keep the current voice's values, as after the Locks dialog's OK: one step.
    virtual void SetPartLocked(std::size_t part, bool locked) {
        static_cast<void>(part);
        static_cast<void>(locked);
    }

    // Genetics setup's OK: the population takes the audible-voices, in-tune and mutation-amount
    // options of `defaults` (its locks stay its own), as one step of the window's undo.
    virtual void ApplyGeneticsSetup(const BreedingOptions& defaults) {
        static_cast<void>(defaults);
    }

    // The grid drawn at `percent` of its actual size (app/zoom.h); the window fits it.
    virtual void SetZoom(int percent) { static_cast<void>(percent); }

protected:
    ~OChildWindow() = default;
};

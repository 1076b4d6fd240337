// BIOS selection and verification: the check through the descriptor's verifier, the pending
// switch with its confirmation and undo, the Play prompt and the preparation chain.
#include <cstring>
#include <string>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Without a profile the console counts as not a disc one, so the disc-only checks further down are
// skipped.
bool is_disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }
// Either disc hook is enough, but neither counts unless the model offers jobs at all.
bool disc_prep_offered(const LauncherModel* m) { return m->jobs_offered && (m->prepare_disc || m->prepare_disc_progress); }

// The cut to 511 bytes happens before the path is verified or compared, so the check runs on the
// same string that is then handed on for storing.
std::string normalised_path(const char* path) {
    std::string p = lm_absolute(path);
    if (p.size() > 511) p.resize(511);
    return p;
}

// Runs the verifier on a candidate path; returns the verifier's result (1 without one).
int verify(const LauncherModel* m, const char* path, QuarnLauncherCBiosVerify* rec, bool* had_verifier) {
    // Zeroed first, so a field the verifier leaves alone reads as 0, and the message as empty.
    std::memset(rec, 0, sizeof *rec);
    *had_verifier = true;
    // The verifier that also sees the chosen media wins over the plain one, which gets the
    // expected hash instead.
    if (m->media_bios_verify)
        return m->media_bios_verify(m->media_bios_verify_user, path, m->media_path, rec);
    if (m->bios_verify) return m->bios_verify(path, rec, m->bios_sha1);
    *had_verifier = false;
    // This 1 is no verdict on the file. Callers must test had_verifier before they trust the
    // result or the record.
    return 1;
}

// Makes a path final at once: the way back is cleared first, then the status is recomputed from
// the new path, then the result is persisted. The path must already be normalised.
void apply_path(LauncherModel* m, const char* path) {
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, path);
    m->bios_pending[0] = '\0';
    m->bios_undo = 0;
    m->bios_previous[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Closes the dialogs and starts the first step that applies: BIOS preparation, then the toolchain
// check, then disc preparation. When none can start, a pending switch is undone and setup reopens.
// Callers set bios_undo or bios_from_setup beforehand, because those flags decide where a dead end
// leads.
void preparation_chain(LauncherModel* m) {
    m->setup_open = 0;
    m->bios_confirm_open = 0;
    m->bios_play_prompt = 0;
    if (m->bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_step) {
        // An installed toolchain marks itself ready and falls through to the disc step. If the
        // hook is absent or returns 0, a toolchain_ready set earlier still lets the chain go on.
        if (m->toolchain_installed && m->toolchain_installed() != 0) {
            m->toolchain_ready = 1;
        } else if (!m->toolchain_ready) {
            // Returning to setup keeps bios_undo, so the switch can still be reversed from there;
            // outside setup it is reversed right away.
            if (m->bios_from_setup || m->required_before_play) {
                m->setup_open = 1;
                m->setup_step = 0;
                m->bios_from_setup = 0;
            } else if (!m->setup_open && m->bios_undo) {
                lm_bios_restore_previous(m);
            }
            return;
        }
    }
    // Settings are persisted before the job starts, so the switched BIOS path is on record while
    // it runs.
    if (m->media_selected && (m->prepare_disc || m->prepare_disc_progress)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->media_path);
        return;
    }
    if (m->bios_undo) lm_bios_restore_previous(m);
    if (m->bios_from_setup || m->required_before_play || !m->setup_open) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
    m->bios_from_setup = 0;
}

} // namespace

// Puts the BIOS that was in force before a pending switch back.
void lm_bios_restore_previous(LauncherModel* m) {
    // The flag decides, not the saved string: an empty bios_previous is a valid earlier choice,
    // namely OpenBIOS. Without the flag, restoring could wipe the current path.
    if (!m->bios_undo) return;
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous);
    m->bios_pending[0] = '\0';
    m->bios_undo = 0;
    m->bios_previous[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// A switch is final: forget the way back.
void lm_bios_drop_undo(LauncherModel* m) {
    // With nothing pending and nothing to undo there is no change to record, so the sidecars are
    // not written again.
    if (!m->bios_undo && !m->bios_pending[0]) return;
    m->bios_pending[0] = '\0';
    m->bios_undo = 0;
    m->bios_previous[0] = '\0';
    lm_persist_setup_sidecars(m);
}

extern "C" {

// Recomputes every BIOS status field from settings.bios_path alone. It also wipes the message and
// the rejected-pick flag, so a caller that wants to keep a message must copy it first.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_ok = m->bios_notice = m->bios_must_prepare = m->bios_not_needed = m->bios_pick_rejected = 0;
    m->bios_message[0] = '\0';
    if (!m->bios_uses) {
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    QuarnLauncherCBiosVerify rec;
    bool had;
    int rc = verify(m, path, &rec, &had);
    rec.message[sizeof rec.message - 1] = '\0';
    // With no verifier the contents go unchecked: an empty path means OpenBIOS, and a named file
    // only has to open.
    if (!had) {
        if (!path[0]) {
            m->bios_ok = 1;
            safe_copy(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
        } else if (lm_file_opens(path)) {
            m->bios_ok = 1;
        } else {
            safe_copy(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        }
        return;
    }
    // The flags were cleared above, so a failed check leaves the BIOS not ok and also not marked
    // for preparation.
    if (rc == 0) {
        safe_copy(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
        return;
    }
    m->bios_not_needed = rec.not_needed ? 1 : 0;
    // A BIOS that is not needed counts as ok, which keeps launcher_model_bios_missing from
    // reporting it.
    m->bios_ok = (rec.ok || rec.not_needed) ? 1 : 0;
    m->bios_notice = rec.notice ? 1 : 0;
    // An empty path selects OpenBIOS, so there is no image to prepare whatever the verifier says.
    m->bios_must_prepare = path[0] ? (rec.must_prepare ? 1 : 0) : 0;
    safe_copy(m->bios_message, sizeof m->bios_message, rec.message);
    if (!path[0] && !m->bios_message[0] && m->bios_ok && !m->bios_text)
        safe_copy(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
}

int launcher_model_bios_applies(const LauncherModel* m) { return (m && m->bios_uses && !m->bios_not_needed) ? 1 : 0; }

int launcher_model_bios_missing(const LauncherModel* m) {
    return (launcher_model_bios_applies(m) && !m->bios_ok) ? 1 : 0;
}

// Stores the path without asking, whatever the verifier thinks of it; the refresh then only
// reports the verdict. launcher_model_request_bios_path is the gated way in.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    std::string p = normalised_path(path);
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, p.c_str());
    m->bios_pending[0] = '\0';
    m->bios_undo = 0;
    m->bios_previous[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Sorts a pick into one of four outcomes: applied at once, rejected with a message, held for
// confirmation, or, inside setup, switched provisionally with a way back.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    const std::string cand = normalised_path(path);
    const char* cur = m->settings.bios_path;
    // Picking the file already in use changes nothing, not even the message. Two empty paths are
    // compared here because there is no file to compare.
    if ((cand.empty() && !cur[0]) || (!cand.empty() && lm_same_file(cand.c_str(), cur))) return;
    QuarnLauncherCBiosVerify rec;
    bool had;
    int rc = verify(m, cand.c_str(), &rec, &had);
    rec.message[sizeof rec.message - 1] = '\0';
    if (!had || cand.empty()) {
        apply_path(m, cand.c_str());
        return;
    }
    // A failed check is treated as a BIOS that needs preparing, so the pick goes on to the pending
    // path instead of being rejected.
    if (rc == 0) {
        std::memset(&rec, 0, sizeof rec);
        safe_copy(rec.message, sizeof rec.message, "BIOS verification failed.");
        rec.must_prepare = 1;
    }
    if (rec.ok && !rec.must_prepare) {
        apply_path(m, cand.c_str());
        return;
    }
    // A rejected pick leaves settings.bios_path alone. Only the message and the flag change, and
    // the next refresh clears both.
    if (!rec.must_prepare) {
        safe_copy(m->bios_message, sizeof m->bios_message,
                  rec.message[0] ? rec.message : "That file is not a usable BIOS.");
        m->bios_pick_rejected = 1;
        return;
    }
    safe_copy(m->bios_pending, sizeof m->bios_pending, cand.c_str());
    const char* msg = rec.message[0] ? rec.message
                                     : "This retail BIOS is not compiled into the current build. Generate & "
                                       "rebuild to add it (or Use OpenBIOS).";
    safe_copy(m->bios_message, sizeof m->bios_message, msg);
    // Outside setup the settings stay untouched until the user confirms; bios_pending holds the
    // candidate meanwhile.
    if (!m->setup_open) {
        m->bios_confirm_open = 1;
        return;
    }
    // The refresh below rewrites bios_message, so the text is kept to fill in if the new status
    // has none.
    std::string keep = m->bios_message;
    // Only the first switch saves the old path. Going from A to B and then to C still undoes to A.
    // The copy must precede the overwrite below, since cur points into the settings.
    if (!m->bios_undo) {
        safe_copy(m->bios_previous, sizeof m->bios_previous, cur);
        m->bios_undo = 1;
    }
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, cand.c_str());
    launcher_model_refresh_bios_status(m);
    if (!m->bios_message[0]) safe_copy(m->bios_message, sizeof m->bios_message, keep.c_str());
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    // The old path is saved before the pending one replaces it, and the undo flag is set before
    // the chain runs, so a step that cannot start can put it back.
    safe_copy(m->bios_previous, sizeof m->bios_previous, m->settings.bios_path);
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending);
    m->bios_undo = 1;
    launcher_model_refresh_bios_status(m);
    // With no disc preparation on offer the switch cannot be completed, so it is reversed on the
    // spot.
    if (!disc_prep_offered(m)) {
        lm_bios_restore_previous(m);
        m->bios_from_setup = 0;
        return;
    }
    preparation_chain(m);
}

// The settings were not changed while the question was open, so dropping the candidate is enough.
// The refresh replaces the candidate's message with the status of the BIOS in force.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending[0] = '\0';
    if (m->bios_from_setup) {
        m->bios_from_setup = 0;
        m->setup_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

int launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->bios_uses || m->job_running) return 0;
    // The prompt offers preparing the BIOS or switching to OpenBIOS, which only disc consoles
    // and builds that prepare BIOS images have; elsewhere Play simply waits for a valid BIOS.
    if (!is_disc_console(m) && !disc_prep_offered(m) && !m->bios_prepare) return 0;
    // A size of "--" is handled like no selection, here and in the regeneration blocker.
    if (!m->media_selected || std::strcmp(m->media_size, "--") == 0) return 0;
    // These two verdicts are the ones launcher_model_setup_bios_regen_blocker reports as not
    // accepted; the disc is then the problem, not the BIOS.
    if (is_disc_console(m) && (m->disc_info.verdict == 0 || m->disc_info.verdict == 3)) return 0;
    if (!m->settings.bios_path[0]) return 0;
    // When the descriptor supplies bios_text, only a needed preparation blocks Play; a BIOS that
    // is merely not ok does not.
    if (m->bios_text || m->bios_must_prepare) return m->bios_must_prepare;
    return m->bios_ok ? 0 : 1;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt = 0;
    if (disc_prep_offered(m)) {
        preparation_chain(m);
        return;
    }
    // Does nothing unless a switch is waiting to be undone.
    lm_bios_restore_previous(m);
    m->bios_from_setup = 0;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return (m && m->jobs_offered && m->settings.bios_path[0] && m->bios_must_prepare) ? 1 : 0;
}

int launcher_model_bios_prepare_available(const LauncherModel* m) {
    return (m && disc_prep_offered(m) && m->bios_prepare) ? 1 : 0;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return (m && !lm_empty(m->bios_prepare_title)) ? m->bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return (m && !lm_empty(m->bios_prepare_note))
               ? m->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                 "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return (m && !lm_empty(m->bios_prepare_button)) ? m->bios_prepare_button : "Prepare BIOS";
}

static bool regen_applies(const LauncherModel* m) {
    return m && disc_prep_offered(m) && m->bios_uses && m->settings.bios_path[0] && m->bios_must_prepare;
}

// Null means either that nothing blocks or that regeneration does not apply at all, so
// launcher_model_can_start_bios_regen tests regen_applies separately.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!regen_applies(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    // Preparing the BIOS itself is the chain's first step and needs no disc, so the disc checks
    // below do not matter then.
    if (m->bios_prepare) return nullptr;
    if (!m->prepare_disc && !m->prepare_disc_progress) return "Generate is unavailable (project/SDK not found)";
    if (!m->media_selected || std::strcmp(m->media_size, "--") == 0) return "Select a disc image first";
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) != m->disc_count)
        return "Locate every disc of the set first";
    if (is_disc_console(m) && (m->disc_info.verdict == 0 || m->disc_info.verdict == 3)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return (regen_applies(m) && !launcher_model_setup_bios_regen_blocker(m)) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    // Recorded before the chain closes setup, so that a dead end knows to reopen it.
    if (m->setup_open) m->bios_from_setup = 1;
    if (m->job_running) return;
    preparation_chain(m);
}

} // extern "C"

} // namespace tolvane::launcher

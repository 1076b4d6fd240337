// Media selection and identification: reading the chosen ROM or disc, digesting it,
// matching it against the descriptor's fingerprints and known dumps, the headline and the
// report, the disc set, and the sidecar files that remember the choice between runs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "launcher/model/crc32.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/sha1.h"
#include "launcher/model/sha256.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// False without a profile, so a model whose profile is not set yet takes the cartridge path, where
// the file is read whole and digested.
bool is_disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

// Digests named directly by the descriptor. Known dumps are a separate source, so callers asking
// whether a verdict is possible at all also use any_required_dump. The CRC goes by its flag and
// not its value, because 0 is a possible CRC32.
bool has_fingerprints(const LauncherModel* m) {
    return m->crc_given || m->expected_sha256_count > 0 || m->expected_sha1_count > 0;
}

// Required dumps are the ones that count as the right medium. Once one is listed, a match with a
// dump that is not required means wrong rather than merely unverified.
bool any_required_dump(const LauncherModel* m) {
    for (int32_t i = 0; i < m->known_dump_count; ++i)
        if (m->known_dumps[i].required) return true;
    return false;
}

// The length test comes first, since s + n - k would otherwise point before the string. For
// "GAME.SBI" and ".sbi", n is 8 and k is 4, so the comparison starts at the dot.
bool ends_with_ci(const char* s, const char* suffix) {
    std::size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && lps_streq_ci(s + n - k, suffix);
}

// The text a wrong or unknown medium is told it needs.
std::string rom_requirement(const LauncherModel* m) {
    // Required dumps are joined with " or ", each followed by one digest, the first it names in
    // the order SHA-256, SHA-1, CRC32. Two of them read like "A (SHA-1 ...) or B (CRC32 ...)".
    std::string out;
    for (int32_t i = 0; i < m->known_dump_count; ++i) {
        const QuarnLauncherCKnownDump& d = m->known_dumps[i];
        if (!d.required) continue;
        if (!out.empty()) out += " or ";
        out += lm_empty(d.name) ? "the supported ROM" : d.name;
        char part[160] = "";
        if (!lm_empty(d.sha256))
            std::snprintf(part, sizeof part, " (SHA-256 %s)", d.sha256);
        else if (!lm_empty(d.sha1))
            std::snprintf(part, sizeof part, " (SHA-1 %s)", d.sha1);
        else if (!lm_empty(d.crc32))
            std::snprintf(part, sizeof part, " (CRC32 %s)", d.crc32);
        out += part;
    }
    // The descriptor's own digests are used only when no dump is required. Just the first one in a
    // list is shown, even where others would be accepted too. With nothing to name, the text stays
    // empty and the report leaves out its "Required" line.
    if (out.empty()) {
        char buf[200] = "";
        if (m->expected_sha256_count > 0) {
            std::string hex;
            for (int i = 0; i < 32; ++i) {
                char b[3];
                std::snprintf(b, sizeof b, "%02x", m->expected_sha256[i]);
                hex += b;
            }
            out = "the ROM it was built from (SHA-256 " + hex + ")";
        } else if (m->expected_sha1_count > 0 && !lm_empty(m->expected_sha1[0])) {
            std::snprintf(buf, sizeof buf, "the ROM it was built from (SHA-1 %s)", m->expected_sha1[0]);
            out = buf;
        } else if (m->crc_given) {
            std::snprintf(buf, sizeof buf, "the ROM it was built from (CRC32 %08X)", m->expected_crc32);
            out = buf;
        }
    }
    // The text goes into notes of fixed size, so a long list of dumps is cut at 639 bytes.
    if (out.size() > 639) out.resize(639);
    return out;
}

// Goes by leading signature bytes, not by the file name, so a renamed archive is still recognised.
// Each test checks n before reading, which makes short buffers acceptable, and null means no known
// signature.
const char* archive_kind(const uint8_t* p, std::size_t n) {
    if (n >= 2 && p[0] == 0x1F && p[1] == 0x8B) return "gzip";
    if (n >= 4 && p[0] == 'P' && p[1] == 'K' &&
        ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6) || (p[2] == 7 && p[3] == 8)))
        return "ZIP";
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= 6 && std::memcmp(p, k7z, 6) == 0) return "7-Zip";
    static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    if (n >= 6 && std::memcmp(p, kRar, 6) == 0) return "RAR";
    return nullptr;
}

// Sets the status and the note only when it returns true. On false the model is untouched and the
// caller has to choose the status itself.
bool archive_check(LauncherModel* m, const uint8_t* p, std::size_t n) {
    const char* kind = archive_kind(p, n);
    if (!kind) return false;
    m->media_status = LAUNCHER_MEDIA_ARCHIVE;
    std::snprintf(m->media_note, sizeof m->media_note,
                  "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                  kind, m->media_noun, m->media_noun);
    return true;
}

// A known dump matches when it names at least one digest and every digest it names equals ours.
bool dump_matches(const LauncherModel* m, const QuarnLauncherCKnownDump& d) {
    // The two arrays are parallel, so index k must mean the same kind of digest in both.
    // Identification has to fill the model's three digest texts before this runs.
    const char* mine[3] = {m->media_sha256, m->media_sha1, m->media_crc};
    const char* theirs[3] = {d.sha256, d.sha1, d.crc32};
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        if (lm_empty(theirs[k])) continue;
        any = true;
        if (!lps_streq_ci(theirs[k], mine[k])) return false;
    }
    // A dump that names no digest would pass the loop without a single comparison. Returning any
    // keeps such an entry from matching every file.
    return any;
}

// Digests the medium, picks the matching dump, then settles status and note in that order. It only
// ever raises the SHA match flags, so the caller must have cleared the results of the previous
// medium first.
void identify(LauncherModel* m, const uint8_t* all, std::size_t size) {
    std::size_t header = 0;
    // A copier header adds 512 bytes to an image that is otherwise a multiple of 1024. A file of
    // 524800 bytes leaves 512, so 524288 bytes are digested.
    if (m->profile && m->profile->copier_header && size % 1024 == 512) header = 512;
    // An iNES header takes precedence over the copier guess. A file of 40976 bytes that starts
    // with the mark is digested as 40960 bytes, so the expected digests must be those of the
    // contents without a header.
    if ((size > 16 || header == 512) && size >= 4 && all[0] == 'N' && all[1] == 'E' && all[2] == 'S' &&
        all[3] == 0x1A)
        header = 16;
    const uint8_t* p = all + header;
    const std::size_t n = size - header;

    uint32_t crc = quarnui_crc32_compute(p, n);
    uint8_t sha256[32];
    quarnui_sha256_compute(p, n, sha256);
    uint8_t sha1[20];
    quarnui_sha1_compute(p, n, sha1);
    // Each step writes two hex digits and a terminator, which the next step overwrites. The last
    // terminator lands at index 64, so the text needs 65 bytes.
    for (int i = 0; i < 32; ++i) std::snprintf(m->media_sha256 + 2 * i, 3, "%02x", sha256[i]);
    std::snprintf(m->media_crc, sizeof m->media_crc, "%08X", crc);
    quarnui_sha1_hex(sha1, m->media_sha1);

    m->crc_matched = (m->crc_given && m->expected_crc32 == crc) ? 1 : 0;
    // The expected SHA-256 digests lie back to back as raw bytes, 32 to an entry, while the SHA-1
    // list below holds hex texts. One matching entry in a list is enough.
    for (int32_t i = 0; i < m->expected_sha256_count; ++i)
        if (std::memcmp(m->expected_sha256 + 32 * i, sha256, 32) == 0) m->sha256_matched = 1;
    for (int32_t i = 0; i < m->expected_sha1_count; ++i)
        if (!lm_empty(m->expected_sha1[i]) && lps_streq_ci(m->expected_sha1[i], m->media_sha1))
            m->sha1_matched = 1;

    // The first matching dump wins, but a required one found later replaces a match that is not
    // required. The search stops at a required match because nothing can outrank it.
    const QuarnLauncherCKnownDump* winner = nullptr;
    for (int32_t i = 0; i < m->known_dump_count; ++i) {
        const QuarnLauncherCKnownDump& d = m->known_dumps[i];
        if (!dump_matches(m, d)) continue;
        if (!winner || (d.required && !winner->required)) winner = &d;
        if (winner->required) break;
    }
    if (winner) safe_copy(m->media_identified, sizeof m->media_identified, winner->name);

    const std::string need = rom_requirement(m);
    const char* title = m->title ? m->title : "This game";
    if (has_fingerprints(m)) {
        // Every kind of digest the descriptor gives must match, and a kind it does not give counts
        // as satisfied. With a CRC and two SHA-1 digests given, the CRC and either SHA-1 must
        // agree.
        bool ok = (!m->crc_given || m->crc_matched) && (m->expected_sha256_count == 0 || m->sha256_matched) &&
                  (m->expected_sha1_count == 0 || m->sha1_matched);
        if (ok)
            m->media_status = LAUNCHER_MEDIA_VERIFIED;
        else if (winner)
            m->media_status = winner->required ? LAUNCHER_MEDIA_VERIFIED : LAUNCHER_MEDIA_WRONG;
        else if (!archive_check(m, p, n))
            m->media_status = LAUNCHER_MEDIA_UNKNOWN;
    } else if (winner) {
        // Without descriptor digests, a known dump that is not required is wrong only if some
        // other dump is required. Otherwise nothing says which medium is right, and it stays
        // unverified.
        m->media_status = winner->required ? LAUNCHER_MEDIA_VERIFIED
                                           : (any_required_dump(m) ? LAUNCHER_MEDIA_WRONG : LAUNCHER_MEDIA_UNVERIFIED);
    } else if (!archive_check(m, p, n)) {
        // A file that matches nothing is unknown only when there was something it should have
        // matched. With no required dump it is merely unverified, so games that ship no digests do
        // not refuse it.
        m->media_status = any_required_dump(m) ? LAUNCHER_MEDIA_UNKNOWN : LAUNCHER_MEDIA_UNVERIFIED;
    }

    if (m->media_status == LAUNCHER_MEDIA_WRONG) {
        // This status is set only where a dump matched, so the fallback wording serves a dump that
        // has no name.
        std::snprintf(m->media_note, sizeof m->media_note, "This is %s. %s needs %s.",
                      (winner && !lm_empty(winner->name)) ? winner->name : "a different ROM", title, need.c_str());
        if (winner && !lm_empty(winner->note)) lm_appendf(m->media_note, sizeof m->media_note, " %s", winner->note);
    } else if (m->media_status == LAUNCHER_MEDIA_UNKNOWN) {
        char hint[256] = "";
        // The callback gets the bytes after the header, the same ones that were digested. Its hint
        // counts only if it returns non-zero and wrote some text, and the last byte is forced to
        // zero before the hint is used as a string.
        if (m->not_recognised && m->not_recognised(m->not_recognised_user, p, n, hint, sizeof hint) && hint[0]) {
            hint[sizeof hint - 1] = '\0';
            std::snprintf(m->media_note, sizeof m->media_note, "This file matches no known dump. %s %s needs %s.",
                          hint, title, need.c_str());
        } else {
            std::snprintf(m->media_note, sizeof m->media_note,
                          "This file matches no known dump: it may be another revision or region, a hack, a "
                          "translation or a bad dump. %s needs %s.",
                          title, need.c_str());
        }
    }
    const bool refused = m->media_status == LAUNCHER_MEDIA_WRONG || m->media_status == LAUNCHER_MEDIA_UNKNOWN;
    // The file's own digest beside the one it needs: the player can compare them at a glance.
    if (refused && m->expected_sha1_count > 0)
        lm_appendf(m->media_note, sizeof m->media_note, " This file's SHA-1 is %s.", m->media_sha1);
    if (refused && !lm_empty(m->extra_media_note))
        lm_appendf(m->media_note, sizeof m->media_note, " %s", m->extra_media_note);
}

// A path chosen by the player goes before the descriptor's default, and the result is never null.
// The index is not checked here, so callers must keep it within disc_count.
const char* effective_disc_path(const LauncherModel* m, int32_t i) {
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    if (m->discs && !lm_empty(m->discs[i].default_path)) return m->discs[i].default_path;
    return "";
}

// The settings hold the number printed for the disc, not its index, and 0 when no disc is
// selected.
void update_disc_number(LauncherModel* m) {
    int32_t i = m->disc_selected;
    m->settings.disc_number = (i >= 0 && i < m->disc_count) ? launcher_model_disc_number(m, i) : 0;
}

// Ties a newly chosen medium to a slot of the disc set. A single game without a disc set leaves at
// once, with the disc number in the settings untouched.
void disc_bookkeeping(LauncherModel* m) {
    if (m->disc_count < 1) return;
    if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
    bool found = false;
    if (m->media_selected && m->discs) {
        char want[128];
        lm_path_stem(m->media_path, want);
        for (int32_t i = 0; i < m->disc_count && !found; ++i) {
            const char* p = effective_disc_path(m, i);
            char stem[128];
            // The same path or the same file stem counts as the same disc, so picking the .bin
            // beside a listed .cue still finds its slot.
            if (std::strcmp(p, m->media_path) == 0 || (lm_path_stem(p, stem) && std::strcmp(stem, want) == 0)) {
                m->disc_selected = i;
                found = true;
            }
        }
    }
    // A medium no slot recognises becomes the path of the selected disc, so effective_disc_path
    // returns it from then on.
    if (!found && m->media_selected) safe_copy(m->disc_paths[m->disc_selected], 512, m->media_path);
    update_disc_number(m);
}

void disc_identity(LauncherModel* m) {
    // Cleared first, so that nothing of the previous disc remains when the medium is deselected.
    std::memset(&m->disc_info, 0, sizeof m->disc_info);
    bool done = false;
    if (m->disc_identify && m->media_selected) {
        QuarnLauncherCDiscInfo info = {};
        if (m->disc_identify(m->media_path, &info)) {
            safe_copy(m->disc_info.serial, sizeof m->disc_info.serial, info.serial);
            safe_copy(m->disc_info.region, sizeof m->disc_info.region, info.region);
            m->disc_info.iso_header_valid = info.iso_header_valid;
            m->disc_info.verdict = info.verdict;
            m->disc_info.track_count = info.track_count;
            m->disc_info.known_title = info.known_title;
            safe_copy(m->disc_info.identity, sizeof m->disc_info.identity, info.identity);
            safe_copy(m->disc_info.detail, sizeof m->disc_info.detail, info.detail);
            m->disc_info.sbi_state = info.sbi_state;
            // The callback can ask for the mods to be locked. That is passed on through the model
            // as a pending action instead of being carried out here.
            if (info.lock_request) {
                m->mods_locked = 1;
                m->pending_action = 2;
            }
            done = true;
        }
    }
    if (!done && m->media_selected) {
        safe_copy(m->disc_info.serial, sizeof m->disc_info.serial, "TOLV-00001");
        safe_copy(m->disc_info.region, sizeof m->disc_info.region, lm_empty(m->region) ? "NTSC-U" : m->region);
        m->disc_info.iso_header_valid = 1;
        m->disc_info.verdict = 1;
    }
}

} // namespace

// A missing profile and a limit of zero both fall back to the general cap, so a profile may leave
// the field unset.
uint64_t lm_media_cap(const LauncherModel* m) {
    return (m && m->profile && m->profile->max_media_bytes) ? m->profile->max_media_bytes : kLauncherMaxMediaBytes;
}

extern "C" {

// The one way in for a new medium, used at start, by the disc functions and by itself after an SBI
// pairing. It clears all that was derived from the old medium before deriving it again. A null or
// empty path deselects.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    // A locked medium can still be set again to the very same path, which reads and checks the
    // file afresh. Deselecting it or choosing another path is ignored.
    if (m->media_lock && (!path || std::strcmp(path, m->media_path) != 0)) return;
    // An SBI file accompanies a disc and is not a medium itself. It is paired with the disc
    // already selected, and a failure leaves that selection as it was.
    if (path && std::strlen(path) > 3 && ends_with_ci(path, ".sbi")) {
        m->job_message[0] = '\0';
        if (m->media_selected && m->sbi) {
            char out[512] = "";
            if (m->sbi(m->media_path, path, out, sizeof out, m->job_message, sizeof m->job_message)) {
                out[sizeof out - 1] = '\0';
                // The callback's output path becomes the medium and goes through the full
                // selection. That nested call clears job_message, so a message from the callback
                // stays visible only after a failure.
                launcher_model_set_rom(m, out);
            }
            return;
        }
        safe_copy(m->job_message, sizeof m->job_message,
                  "Select a supported disc first, then select its matching SBI file.");
        return;
    }

    m->job_message[0] = '\0';
    if (!lm_empty(path)) {
        safe_copy(m->media_path, sizeof m->media_path, path);
        m->media_selected = 1;
    } else {
        m->media_path[0] = '\0';
        m->media_selected = 0;
    }
    // A prepared patch belongs to the old medium. If its path stayed,
    // launcher_model_effective_rom_path would go on returning the old patched file for the new
    // choice.
    m->patch_prepared_path[0] = '\0';
    m->patch_prepared_sha1[0] = '\0';
    safe_copy(m->media_name, sizeof m->media_name, m->media_selected ? lm_last_component(m->media_path) : "(none)");
    m->media_size[0] = '\0';
    // identify sets the two SHA flags but does not reset them, so a match left from the previous
    // file would verify this one.
    m->crc_matched = m->sha256_matched = m->sha1_matched = 0;
    m->media_status = LAUNCHER_MEDIA_NONE;
    m->media_sha1[0] = m->media_sha256[0] = m->media_crc[0] = m->media_identified[0] = '\0';
    m->media_note[0] = '\0';

    if (!m->media_selected) {
        safe_copy(m->media_size, sizeof m->media_size, "--");
    } else if (is_disc_console(m)) {
        std::error_code ec;
        // A disc image is only opened and measured, not read or digested here. Its media_status
        // therefore stays at none, and what is known about it comes from disc_identity below.
        if (lm_file_opens(m->media_path)) {
            uint64_t size = std::filesystem::file_size(m->media_path, ec);
            // One megabit is 131072 bytes, hence the shift by 17. A file of 4194304 bytes shows as
            // "4.00 MB (32 Mbit)".
            if (!ec && size > 0)
                std::snprintf(m->media_size, sizeof m->media_size, "%.2f MB (%ld Mbit)", double(size) / 1048576.0,
                              long(size >> 17));
        }
    } else {
        std::vector<uint8_t> data;
        LmReadResult r = lm_read_whole_file(m->media_path, &data, lm_media_cap(m));
        if (r == LmReadResult::cannot_open) {
            m->media_status = LAUNCHER_MEDIA_UNREADABLE;
            safe_copy(m->media_note, sizeof m->media_note,
                      "This file could not be opened. It may have been moved or deleted.");
        } else if (r == LmReadResult::empty) {
            m->media_status = LAUNCHER_MEDIA_UNREADABLE;
            safe_copy(m->media_note, sizeof m->media_note, "This file is empty.");
        } else {
            // The size comes from the file system and not from the data, so it is shown even for a
            // file that opens but cannot be read.
            std::error_code ec;
            uint64_t size = std::filesystem::file_size(m->media_path, ec);
            if (!ec && size > 0)
                std::snprintf(m->media_size, sizeof m->media_size, "%.2f MB (%ld Mbit)", double(size) / 1048576.0,
                              long(size >> 17));
            if (r == LmReadResult::cannot_read) {
                m->media_status = LAUNCHER_MEDIA_UNREADABLE;
                safe_copy(m->media_note, sizeof m->media_note, "This file could not be read.");
            } else {
                identify(m, data.data(), data.size());
            }
        }
    }
    // launcher_model_init compares this text with "--" to decide whether setup is needed, so the
    // placeholder must stay the same in both places.
    if (!m->media_size[0]) safe_copy(m->media_size, sizeof m->media_size, "--");

    disc_bookkeeping(m);
    if (is_disc_console(m)) disc_identity(m);
    // The offer needs a CRC match, not just a verified status, so a medium accepted by other means
    // does not get it. Disc images have no CRC computed and never do.
    m->msu1_patch_offer = (m->msu1_offered && !lm_empty(m->msu1_patch_path) && m->media_selected &&
                           m->crc_matched && !m->msu1_patch_done)
                              ? 1
                              : 0;
    // Only a BIOS check that depends on the medium has to be repeated here. In other cases
    // launcher_model_init refreshes the BIOS status itself after choosing the medium.
    if (m->bios_uses && m->media_bios_verify) launcher_model_refresh_bios_status(m);
}

// Every format must hold exactly one %s, because the noun is the only argument. The return value
// is that of snprintf, the full length wanted, which can exceed what fitted into buf.
int launcher_model_rom_headline(const LauncherModel* m, char* buf, std::size_t size) {
    const char* noun = (m && m->media_noun) ? m->media_noun : "ROM";
    int32_t st = m ? m->media_status : 0;
    const char* fmt;
    switch (st) {
    case LAUNCHER_MEDIA_VERIFIED: fmt = "%s verified"; break;
    case LAUNCHER_MEDIA_UNVERIFIED: fmt = "%s not verified"; break;
    case LAUNCHER_MEDIA_WRONG: fmt = "Wrong %s"; break;
    case LAUNCHER_MEDIA_UNKNOWN: fmt = "%s not recognized"; break;
    case LAUNCHER_MEDIA_ARCHIVE: fmt = "Archive, not a %s"; break;
    case LAUNCHER_MEDIA_UNREADABLE: fmt = "%s unreadable"; break;
    // A selected disc image ends up here, as its status stays at none. Only a model without a
    // medium reads as having nothing loaded.
    default: fmt = (m && m->media_selected) ? "%s not recognized" : "No %s loaded"; break;
    }
    return std::snprintf(buf, size, fmt, noun);
}

// Builds plain text line by line, leaving out lines that have nothing to say. It accepts a null
// model and returns the length actually held in buf.
std::size_t launcher_model_rom_report(const LauncherModel* m, char* buf, std::size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    const char* title = (m && m->title) ? m->title : "";
    lm_appendf(buf, size, "%s: %s\n", title, headline);
    lm_appendf(buf, size, "File: %s\n", (m && m->media_selected) ? m->media_path : "(none)");
    // identify fills the three digests together and a new selection clears them together, so
    // testing one is enough for all.
    if (m && m->media_sha256[0]) {
        lm_appendf(buf, size, "SHA-256: %s\n", m->media_sha256);
        lm_appendf(buf, size, "SHA-1: %s\n", m->media_sha1);
        lm_appendf(buf, size, "CRC32: %s\n", m->media_crc);
    }
    if (m && m->media_identified[0]) lm_appendf(buf, size, "Identified as: %s\n", m->media_identified);
    if (m) {
        std::string need = rom_requirement(m);
        if (!need.empty()) lm_appendf(buf, size, "Required: %s\n", need.c_str());
        if (m->media_note[0]) lm_appendf(buf, size, "%s\n", m->media_note);
    }
    return std::strlen(buf);
}

// Tells whether the right medium can be recognised at all. Without this a medium cannot reach
// verified, and lm_persist_cart_rom then accepts any file that opens.
int launcher_model_rom_has_fingerprint(const LauncherModel* m) {
    return (m && (has_fingerprints(m) || any_required_dump(m))) ? 1 : 0;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->media_path : ""; }

// The path to run: the patched file once there is one, else the medium as chosen.
// launcher_model_rom_path gives the player's own choice.
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    return m->patch_prepared_path[0] ? m->patch_prepared_path : m->media_path;
}

int launcher_model_rom_verified(const LauncherModel* m) {
    return (m && m->media_selected && m->media_status == LAUNCHER_MEDIA_VERIFIED) ? 1 : 0;
}

int32_t launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Returns -1 when there is no disc set, otherwise an index that is in range even if the stored one
// is not.
int32_t launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    return std::min(std::max(m->disc_selected, 0), m->disc_count - 1);
}

// Numbers count from 1, and 0 means no such disc. A disc that names no number takes its position,
// so index 1 becomes disc 2.
int32_t launcher_model_disc_number(const LauncherModel* m, int32_t index) {
    if (!m || !m->discs || index < 0 || index >= m->disc_count) return 0;
    return m->discs[index].number > 0 ? m->discs[index].number : index + 1;
}

const char* launcher_model_disc_label(LauncherModel* m, int32_t index) {
    if (!m || !m->discs || index < 0 || index >= m->disc_count) return "";
    if (!lm_empty(m->discs[index].label)) return m->discs[index].label;
    // The text is built in the model's own storage, one buffer per disc, so labels of different
    // discs can be used side by side while the model exists.
    std::snprintf(m->disc_labels[index], sizeof m->disc_labels[index], "Disc %d", launcher_model_disc_number(m, index));
    return m->disc_labels[index];
}

const char* launcher_model_disc_path(const LauncherModel* m, int32_t index) {
    if (!m || index < 0 || index >= m->disc_count) return "";
    return effective_disc_path(m, index);
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int32_t index) {
    if (!m || !m->discs || index < 0 || index >= m->disc_count || lm_empty(m->discs[index].default_path)) return "";
    return lm_last_component(m->discs[index].default_path);
}

// Tries the file on each call and remembers nothing, so a disc moved or deleted meanwhile shows at
// once, at the price of a file access per disc.
int launcher_model_disc_ready(const LauncherModel* m, int32_t index) {
    return lm_file_opens(launcher_model_disc_path(m, index)) ? 1 : 0;
}

int32_t launcher_model_discs_ready_count(const LauncherModel* m) {
    int32_t n = 0;
    for (int32_t i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

void launcher_model_select_disc(LauncherModel* m, int32_t index) {
    if (!m || index < 0 || index >= m->disc_count || index == m->disc_selected) return;
    // Set before the medium, because the bookkeeping inside launcher_model_set_rom writes the disc
    // number to the settings from this index.
    m->disc_selected = index;
    launcher_model_set_rom(m, m->discs ? effective_disc_path(m, index) : "");
}

void launcher_model_set_disc_path(LauncherModel* m, int32_t index, const char* path) {
    if (!m || index < 0 || index >= m->disc_count) return;
    if (path && ends_with_ci(path, ".sbi")) {
        // The SBI file is paired with this slot's disc, which need not be the selected one, and
        // that disc must open first.
        const char* disc = effective_disc_path(m, index);
        if (!lm_file_opens(disc) || !m->sbi) {
            safe_copy(m->job_message, sizeof m->job_message,
                      "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        m->job_message[0] = '\0';
        char out[512] = "";
        if (!m->sbi(disc, path, out, sizeof out, m->job_message, sizeof m->job_message)) return;
        out[sizeof out - 1] = '\0';
        safe_copy(m->disc_paths[index], 512, out);
    } else {
        safe_copy(m->disc_paths[index], 512, path);
    }
    // Only the selected disc is also the current medium. Asking for the effective path again lets
    // an emptied slot fall back to its default.
    if (index == m->disc_selected) launcher_model_set_rom(m, effective_disc_path(m, index));
}

// Takes the first disc that opens as a pattern and looks for the others under the same name with
// another disc number. Discs that already open are left alone, and the count of newly found ones
// is returned.
int32_t launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count <= 1) return 0;
    int32_t anchor = -1;
    for (int32_t i = 0; i < m->disc_count && anchor < 0; ++i)
        if (launcher_model_disc_ready(m, i)) anchor = i;
    if (anchor < 0) return 0;
    const std::string base = effective_disc_path(m, anchor);
    const int32_t anchor_no = launcher_model_disc_number(m, anchor);
    static const char* const kWords[] = {"disc", "cd"};
    int32_t filled = 0;
    for (int32_t t = 0; t < m->disc_count; ++t) {
        if (t == anchor || launcher_model_disc_ready(m, t)) continue;
        const int32_t target_no = launcher_model_disc_number(m, t);
        // With equal numbers the built name would be the anchor's own path, and one file would
        // fill two slots.
        if (target_no == anchor_no) continue;
        bool done = false;
        for (const char* word : kWords) {
            // The spaced form goes first, so for disc 1 the order is "disc 1", "disc1", "cd 1",
            // "cd1". The first name that opens ends the search for this slot.
            for (int spaced = 1; spaced >= 0 && !done; --spaced) {
                const std::string num = std::to_string(anchor_no);
                const std::size_t wl = std::strlen(word);
                const std::size_t nl = wl + (spaced ? 1 : 0) + num.size();
                std::string out;
                int replaced = 0;
                std::size_t i = 0;
                while (i < base.size()) {
                    bool hit = i + nl <= base.size();
                    // The words in kWords must be lower case, since only the path's letters are
                    // lowered for the comparison.
                    for (std::size_t k = 0; hit && k < wl; ++k)
                        hit = std::tolower((unsigned char)base[i + k]) == word[k];
                    if (hit && spaced) hit = base[i + wl] == ' ';
                    if (hit) hit = base.compare(i + wl + (spaced ? 1 : 0), num.size(), num) == 0;
                    // A digit right after the number means a longer number, so looking for disc 1
                    // does not hit "Disc 10".
                    if (hit && i + nl < base.size()) hit = !std::isdigit((unsigned char)base[i + nl]);
                    if (hit) {
                        // The word is copied from the path, which keeps its case. With target 2,
                        // "Game (Disc 1).cue" becomes "Game (Disc 2).cue", and every occurrence
                        // changes, folder names included.
                        out.append(base, i, wl + (spaced ? 1 : 0));
                        out += std::to_string(target_no);
                        i += nl;
                        ++replaced;
                    } else {
                        out += base[i++];
                    }
                }
                if (out.size() > 511) out.resize(511);
                if (replaced && lm_file_opens(out.c_str())) {
                    launcher_model_set_disc_path(m, t, out.c_str());
                    ++filled;
                    done = true;
                }
            }
            if (done) break;
        }
    }
    return filled;
}

// Writes the choice to sidecar files, unless the host does so itself, and then tells the host's
// callback. The result is the callback's, or 0 without one, and failed file writes do not show in
// it.
int lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return 0;
    const std::string rom = m->media_path;
    const std::string bios = (m->bios_uses && m->settings.bios_path[0]) ? m->settings.bios_path : "";
    // disc.cfg holds the same single path as rom.cfg unless there is a disc set. Then it lists one
    // path per line in slot order, with an empty line for a disc without a path.
    std::string discs = rom;
    if (m->disc_count > 1) {
        std::string text;
        bool fits = true, any_open = false;
        for (int32_t i = 0; i < m->disc_count; ++i) {
            const char* p = m->discs ? effective_disc_path(m, i) : "";
            if (i) text += "\n";
            if (text.size() + std::strlen(p) > 4157) {
                fits = false;
                break;
            }
            text += p;
            any_open |= lm_file_opens(p);
        }
        // A list that is too long or in which no disc opens is dropped whole, and the single path
        // stands. A partial list would hide which discs are missing.
        if (fits && any_open) discs = text;
    }
    if (!m->host_persists_sidecars) {
        const struct {
            const char* name;
            const std::string* content;
        } files[] = {{"rom.cfg", &rom}, {"disc.cfg", &discs}, {"bios.cfg", &bios}};
        const std::string exe = lm_exe_dir(m);
        std::string rebuilt_dir;
        if (m->rebuilt_path[0]) {
            const char* last = lm_last_component(m->rebuilt_path);
            // The folder keeps its trailing separator, so "out/game" gives "out/". A bare file
            // name gives an empty folder, which is skipped below.
            rebuilt_dir.assign(m->rebuilt_path, std::size_t(last - m->rebuilt_path));
        }
        // A host that names its folder keeps the files there alone, never in the current folder.
        const bool here_too = lm_empty(m->program_dir);
        for (const auto& f : files) {
            if (here_too) lm_write_sidecar(f.name, *f.content);
            if (!exe.empty()) lm_write_sidecar_in_dir(exe.c_str(), f.name, f.content->c_str());
            if (!rebuilt_dir.empty() && rebuilt_dir.size() < 1024)
                lm_write_sidecar_in_dir(rebuilt_dir.c_str(), f.name, f.content->c_str());
        }
    }
    // With several discs the callback that takes them all goes before the plain one, and only one
    // of the two is called. The array limits it to eight paths.
    if (m->disc_count > 1 && m->persist_discs) {
        const char* paths[8];
        int32_t n = std::min(m->disc_count, 8);
        for (int32_t i = 0; i < n; ++i) paths[i] = m->discs ? effective_disc_path(m, i) : "";
        return m->persist_discs(m->persist_user, paths, n, bios.c_str());
    }
    if (m->persist) return m->persist(m->persist_user, rom.c_str(), bios.c_str());
    return 0;
}

// Remembers a cartridge ROM for the next start. Games with a disc preparation step, several discs
// or a disc console are left out here.
void lm_persist_cart_rom(LauncherModel* m) {
    if (!m) return;
    if ((m->prepare_disc || m->prepare_disc_progress) || m->disc_count > 1 || is_disc_console(m)) return;
    if (!lm_file_opens(m->media_path)) return;
    // A ROM known to be wrong or unknown is not remembered, or the next start would bring it back.
    // Without a fingerprint to check, any file that opens is.
    if (launcher_model_rom_has_fingerprint(m) && !launcher_model_rom_verified(m)) return;
    // Stored as an absolute path, so a later run started from another folder still finds the file.
    std::string full = lm_absolute(m->media_path);
    if (full.size() > 1023) full.resize(1023);
    const char* name = lm_empty(m->rom_sidecar_name) ? "rom.cfg" : m->rom_sidecar_name;
    // A name with a separator is already a path and is written just as it stands. Only a plain
    // name is also placed in the program's folder.
    const bool plain_name = !std::strchr(name, '/') && !std::strchr(name, '\\');
    // A plain name lives in the host's folder when it names one, else in the current folder too.
    if (!plain_name || lm_empty(m->program_dir)) lm_write_sidecar(name, full);
    if (plain_name) {
        const std::string exe = lm_exe_dir(m);
        if (!exe.empty()) lm_write_sidecar_in_dir(exe.c_str(), name, full.c_str());
    }
}

} // extern "C"

} // namespace tolvane::launcher

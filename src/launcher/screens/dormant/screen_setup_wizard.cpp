// The first-run setup wizard and its progress modal. The wizard only shows and collects: the
// checks and jobs are model operations, and a download happens only inside a descriptor's job
// callback, never here. Its texts are drawn as they stand.
// Dormant: the wizard and its progress modal show only for a descriptor that offers the setup
// jobs, and this program's offers none (the shell's modal hook returns on its first line). Kept
// with the shared launcher, which serves descriptors that offer them; the tests draw it.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/boot/game_launcher_boot.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// draw_disc_rows passes the length of this list as a literal 6, so the two must change together.
constexpr const char* kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kPsxPreparePatterns[] = {"*.cue", "*.bin", "*.car"};
constexpr const char* kRawDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
constexpr const char* kDumpTool = "redumper";
constexpr const char* kDumpToolUrl = "https://github.com/superg/redumper";
constexpr const char* kToolchainRepo = "pellam-toolchains";
constexpr const char* kToolchainUrl = "https://github.com/pellam/pellam-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/pellam/pellam-toolchains/releases";
constexpr const char* kDash = "\xE2\x80\x94";

// Chooses wording, file patterns and the OpenBIOS button; kOther gets the general texts.
enum Platform { kOther = 0, kPsx = 1, kGba = 2, kSnes = 3 };

// Derives the platform from the system name by substring, first match wins. An empty name, or one
// such as "Game Boy" that holds none of the needles, gives kOther.
Platform platform_of(const LauncherModel* m) {
    const char* n = m->system_name;
    if (lm_empty(n)) return kOther;
    if (setup_plat_contains_ci(n, "PLAYSTATION") || setup_plat_contains_ci(n, "PSX") || setup_plat_contains_ci(n, "PS1"))
        return kPsx;
    if (setup_plat_contains_ci(n, "GAME BOY ADVANCE") || setup_plat_contains_ci(n, "GBA")) return kGba;
    if (setup_plat_contains_ci(n, "SUPER NINTENDO") || setup_plat_contains_ci(n, "SNES")) return kSnes;
    return kOther;
}

// What one frame of the wizard works with.
struct Page {
    // The pointers are borrowed and the struct lives on the stack for one frame, so picker
    // callbacks capture the model pointer and never the Page.
    LauncherModel* m;
    const LauncherTheme* th;
    Platform k;
    const char* title; // T
    const char* noun;  // N
    float wrap;        // right edge of wrapped texts, in window coordinates
    // Set by a page when a job began while it was being drawn. draw_setup_wizard_modal reads it
    // afterwards to swap the wizard for the progress popup.
    bool job_started = false;
};

void heading(const Page& p, const char* s) { text(p.th->accent, s); }

void note(const Page& p, const LauncherThemeColor& c, const char* s) {
    ImGui::PushTextWrapPos(p.wrap);
    text(c, s);
    ImGui::PopTextWrapPos();
}

// Ends with SameLine, so the caller's next item, the path, lands beside the mark.
void ok_or_needed(const Page& p, bool ok) {
    if (ok) text(p.th->ok, "OK");
    else text(p.th->warn, "Needed");
    ImGui::SameLine();
}

void elided_path(const LauncherThemeColor& c, const char* s, float width) {
    char shown[512];
    elide_left(s, width, shown, sizeof shown);
    text(c, shown);
}

// Returns a string of its own, since the local buffer ends with the call. Callers use c_str()
// within the same expression, while the temporary still lives.
std::string psx_dump_help() {
    char help[640];
    launcher_text::format(help, sizeof help,
                          "PlayStation games need a Redump-style dump: a .cue with its .bin tracks, a .chd, or the "
                          "official re-release .car image. A single-track .bin or .iso cannot be turned into a "
                          "multitrack disc. Dumps like these come from a disc-dumping tool such as %s (%s). Point "
                          "Generate at the .cue.",
                          kDumpTool, kDumpToolUrl);
    return help;
}

// A needed BIOS rebuild takes precedence over plain confirmation, and first-time setup is what
// remains. Each branch formats into the same line buffer and draws it before reusing it.
void draw_heading_block(Page& p, bool confirm, bool regen, bool bios) {
    char line[512];
    LauncherModel* m = p.m;
    if (regen) {
        // When the model offers its own preparation for this BIOS, its title and note replace the
        // rebuild text; draw_button_row takes its button label from the same place.
        if (launcher_model_bios_prepare_available(m)) {
            heading(p, launcher_model_bios_prepare_title(m));
            note(p, p.th->text_muted, launcher_model_bios_prepare_note(m));
        } else {
            heading(p, "Rebuild required for this BIOS");
            launcher_text::format(line, sizeof line,
                                  "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                  "& rebuild to compile this one in (you need a disc image for that), or switch back to "
                                  "OpenBIOS to play now.",
                                  p.title);
            note(p, p.th->text_muted, line);
        }
    } else if (confirm) {
        // Both formats take just the noun, so "ROM" gives "Confirm BIOS and ROM" or "Confirm ROM".
        launcher_text::format(line, sizeof line, bios ? "Confirm BIOS and %s" : "Confirm %s", p.noun);
        heading(p, line);
        if (p.k == kPsx && bios)
            launcher_text::format(line, sizeof line,
                                  "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                                  "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                                  "picks were cleared from settings.",
                                  p.title);
        else if (!bios)
            launcher_text::format(line, sizeof line,
                                  "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous "
                                  "pick was cleared from settings.",
                                  p.noun);
        else
            launcher_text::format(line, sizeof line,
                                  "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                                  "previous picks were cleared from settings.",
                                  p.noun);
        note(p, p.th->text_muted, line);
    } else {
        heading(p, "Setup required");
        // Whichever text is chosen below is formatted once with title, then noun. Each candidate
        // must therefore hold exactly two %s in that order.
        const char* fmt = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                          "legally own these dumps).";
        if (p.k == kPsx) fmt = "%s needs a %s to launch. You must legally own the dumps.";
        else if (p.k == kGba)
            fmt = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
                  "must legally own these dumps).";
        else if (p.k == kSnes)
            fmt = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
                  "own this dump).";
        // A game without a BIOS must not be told to pick one, so this replaces the platform texts
        // above. The Super Nintendo text stays because it never mentions a BIOS.
        if (p.k != kSnes && !bios)
            fmt = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
        launcher_text::format(line, sizeof line, fmt, p.title, p.noun);
        note(p, p.th->text_muted, line);
    }
    space(10.0f);
}

// Starts from general wording and lets the platform override it. The step shows whatever the model
// holds; a new choice goes to the model through the picker or the OpenBIOS button.
void draw_bios_step(Page& p) {
    LauncherModel* m = p.m;
    const char* caption = "1. BIOS";
    const char* picker = "Select BIOS file";
    const char* none = "(none selected)";
    char help[320];
    launcher_text::copy(help, sizeof help, "Browse for a BIOS image required by this console.");
    if (p.k == kGba) {
        caption = "1. GBA BIOS (required)";
        picker = "Select GBA BIOS (gba_bios.bin)";
        // %.8s prints only the first eight characters of the digest, enough to compare by eye.
        launcher_text::format(help, sizeof help,
                              "Dump gba_bios.bin (16 KB, SHA-1 %.8s\xE2\x80\xA6) from your own Game Boy Advance. Setup "
                              "packages do not ship one.",
                              seam::bios_sha1_or_retail(m->bios_sha1));
    } else if (p.k == kPsx) {
        caption = "1. PlayStation BIOS (optional)";
        picker = "Select PlayStation BIOS (SCPH1001.BIN)";
        none = "OpenBIOS";
        launcher_text::copy(help, sizeof help,
                            "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).");
    }
    ImGui::TextUnformatted(caption);
    note(p, p.th->text_muted, help);
    const bool have = m->settings.bios_path[0] != 0;
    // The mark follows bios_ok and not whether a path is set, so a chosen file that fails the
    // check still reads "Needed".
    ok_or_needed(p, m->bios_ok != 0);
    elided_path(have ? p.th->text : p.th->text_muted, have ? m->settings.bios_path : none, 300.0f);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    // ImGui hides what follows ## but keeps it in the widget's ID, which separates this button
    // from others with the same visible text.
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, picker, true);
    if (p.k == kPsx) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!have);
        // An empty path is how OpenBIOS is requested, which is why the button is disabled while no
        // path is set. draw_button_row sends the same request.
        if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        imgui_compat::set_item_tooltip(have ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
                                       true);
    }
    ImGui::PopStyleVar();
    // Either flag alone turns the message to the warning colour, as || binds tighter than the
    // conditional operator.
    if (m->bios_message[0])
        note(p, m->bios_notice || m->bios_must_prepare ? p.th->warn : p.th->text_muted, m->bios_message);
    space(12.0f);
}

// Draws one row per disc for games with two or more, then a button that looks for the missing
// ones. The line buffer is shared by the captions and row tooltips, so each text is drawn before
// the next is formatted.
void draw_disc_rows(Page& p, int step, int count) {
    LauncherModel* m = p.m;
    char line[256];
    launcher_text::format(line, sizeof line, "%d. Disc images (%d)", step, count);
    ImGui::TextUnformatted(line);
    const int ready = launcher_model_discs_ready_count(m);
    launcher_text::format(line, sizeof line, "%d of %d located", ready, count);
    text(ready < count ? p.th->warn : p.th->ok, line);
    ImGui::SameLine();
    text(p.th->text_muted, "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextUnformatted("(?)");
    imgui_compat::set_item_tooltip_wrapped(psx_dump_help().c_str(), 32.0f * ImGui::GetFontSize(), false);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Room for every row plus the padding at both ends, because the box has no scrollbar. Four
    // rows of 24 with padding 8 make 112.
    const float h = 2.0f * st.WindowPadding.y + float(count) * ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < count; ++i) {
            // Every row has a button labelled "Browse"; the pushed index keeps their IDs apart.
            ImGui::PushID(i);
            const float x0 = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(launcher_model_disc_label(m, i));
            same_line_at(x0 + 72.0f);
            // Keeps 100 pixels free at the right for the 88 wide Browse button and a gap of 12.
            const float room = ImGui::GetContentRegionAvail().x - 100.0f;
            const char* suggested = launcher_model_disc_suggested_name(m, i);
            // A located disc shows its path, a missing one the file name to look for, and one with
            // no suggestion a plain placeholder.
            if (launcher_model_disc_ready(m, i)) {
                elided_path(p.th->text, launcher_model_disc_path(m, i), room);
                imgui_compat::set_item_tooltip(launcher_model_disc_path(m, i));
            } else if (!lm_empty(suggested)) {
                elided_path(p.th->text_muted, suggested, room);
                launcher_text::format(line, sizeof line, "Look for a file named:\n%s", suggested);
                imgui_compat::set_item_tooltip(line);
            } else {
                text(p.th->text_muted, "(not selected)");
            }
            ImGui::SameLine();
            // Lines the button up with the right edge, but never moves it left of the text already
            // drawn, so a long path pushes it instead of being covered.
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 88.0f));
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                char title[160];
                launcher_text::format(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
                PickRequest r = rom_pick_request(m, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", true);
                // The index is captured by value, so each row's callback keeps its own disc number
                // after the loop moves on. A null path changes nothing.
                r.on_done = [m, i](const char* path) {
                    if (path) launcher_model_set_disc_path(m, i, path);
                };
                ui_pick(m, std::move(r));
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // The search starts from a disc already found and is pointless once all are there: for four
    // discs the button works with 1 to 3 located.
    const bool some = ready >= 1 && ready < count;
    ImGui::BeginDisabled(!some);
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        const int found = launcher_model_autofill_sibling_discs(m);
        // The result goes into job_status, which draw_messages prints further down the same page.
        if (found > 0) launcher_text::format(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
        else
            launcher_text::copy(m->job_status, sizeof m->job_status,
                                "No sibling disc images found next to the one you picked -- browse for them.");
    }
    ImGui::EndDisabled();
    // Explains the disabled button only when no disc is picked; with all discs located it stays
    // grey without a tooltip.
    if (ready == 0) imgui_compat::set_item_tooltip("Pick one disc first, then this looks for the rest.", true);
}

// The one-medium counterpart of draw_disc_rows, also used when the disc count is below two. Shows
// state and path, opens the picker, and adds the verdict block for discs.
void draw_single_media(Page& p, int step) {
    LauncherModel* m = p.m;
    const bool disc = m->profile && m->profile->media_kind == 1;
    char line[256];
    launcher_text::format(line, sizeof line, "%d. %s image", step, p.noun);
    ImGui::TextUnformatted(line);
    if (p.k == kPsx) {
        note(p, p.th->text_muted, psx_dump_help().c_str());
        imgui_compat::text_link_open_url(kDumpTool, kDumpToolUrl);
        imgui_compat::set_item_tooltip(kDumpToolUrl);
    } else {
        note(p, p.th->text_muted, p.k == kGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                                  : p.k == kSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                 : "Select your game ROM file.");
    }
    const int verdict = m->disc_info.verdict;
    // Selection and a size other than "--" are needed for any medium. Verdicts 0 and 3 count
    // against media kind 1 only, so a cartridge with verdict 0 can still read "OK".
    const bool needed = !m->media_selected || std::strcmp(m->media_size, "--") == 0 ||
                        (disc && (verdict == 0 || verdict == 3));
    ok_or_needed(p, !needed);
    elided_path(p.th->text, m->media_path[0] ? m->media_path : "(none selected)", 360.0f);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    launcher_text::format(line, sizeof line, "Browse %s##setup", p.noun);
    if (ImGui::Button(line, ImVec2(128, 32))) {
        char title[160];
        if (p.k == kPsx) launcher_text::format(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", p.noun);
        else launcher_text::format(title, sizeof title, "Select %s", p.noun);
        const char* const* list = nullptr;
        int count = 0;
        const char* desc = nullptr;
        // The model's own pattern list comes first, then the profile's; with neither, the request
        // goes out with null and 0. List, count and description must come from the same source.
        if (m->disc_patterns && m->disc_pattern_count > 0) {
            list = m->disc_patterns, count = m->disc_pattern_count, desc = m->disc_pattern_desc;
        } else if (m->profile && m->profile->media_patterns && m->profile->media_pattern_count > 0) {
            list = m->profile->media_patterns, count = m->profile->media_pattern_count, desc = m->profile->media_filter;
        }
        request_rom_picker(m, title, list, count, desc, true);
    }
    ImGui::PopStyleVar();
    if (disc) draw_verdict_block(m, p.th, ImGui::GetContentRegionAvail().x);
    if (p.k == kPsx && m->media_path[0]) {
        // Looks at the text after the last dot, so "game.bin" brings the hint and "game.cue" or a
        // name without a dot does not. It is advice only and blocks nothing.
        const char* dot = std::strrchr(m->media_path, '.');
        if (dot && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) {
            launcher_text::format(line, sizeof line,
                                  "You picked a track image (%s). Prefer the matching .cue in the same folder so "
                                  "multitrack discs are handled correctly.",
                                  file_name_of(m->media_path));
            note(p, p.th->warn, line);
        }
    }
}

// Offers to turn a disc image into what the game needs, through launcher_model_start_prepare_disc
// on both paths below.
void draw_prepare_step(Page& p, bool bios) {
    LauncherModel* m = p.m;
    space(12.0f);
    // Media is step 2 after a BIOS step and step 1 without one, so this is 3 or 2. draw_media_page
    // numbers the media step by the same rule.
    const int step = bios ? 3 : 2;
    char line[256];
    if (p.k == kPsx) launcher_text::format(line, sizeof line, "%d. Generate from disc", step);
    else launcher_text::format(line, sizeof line, "%d. Convert raw dump (optional)", step);
    ImGui::TextUnformatted(line);
    note(p, p.th->text_muted,
         p.k == kPsx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                       "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                       "exists."
                     : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                       "written next to the game.");
    // A rebuild decides the label first, whatever the platform.
    const char* label = m->rebuild ? "Generate & rebuild\xE2\x80\xA6"
                        : p.k == kPsx ? "Prepare disc\xE2\x80\xA6"
                                      : "Convert raw dump\xE2\x80\xA6";
    // When preparation is required before play, the medium picked above is used directly.
    // Otherwise the button opens a picker of its own and leaves the selected medium out of it.
    if (m->required_before_play) {
        // Unlike the "OK" mark in draw_single_media, this does not look at the verdict, so a disc
        // marked "Needed" for its verdict can still be prepared.
        const bool ready = m->media_selected && m->media_path[0] && std::strcmp(m->media_size, "--") != 0;
        ImGui::BeginDisabled(!ready);
        if (ImGui::Button(label, ImVec2(240, 32))) launcher_model_start_prepare_disc(m, m->media_path);
        ImGui::EndDisabled();
        if (!ready) {
            launcher_text::format(line, sizeof line, "Select a verified %s first", p.noun);
            imgui_compat::set_item_tooltip(line, true);
        }
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        PickRequest r;
        r.mode = 0;
        // Makes draw_setup_wizard_modal show an open picker inside the wizard popup in place of
        // the page.
        r.in_setup_wizard = true;
        if (p.k == kPsx) {
            r.title = "Select disc (.cue/.bin/.car)";
            r.patterns.assign(std::begin(kPsxPreparePatterns), std::end(kPsxPreparePatterns));
            r.description = "PlayStation disc (.cue/.bin/.car)";
        } else {
            r.title = "Select raw disc dump to convert";
            r.patterns.assign(std::begin(kRawDumpPatterns), std::end(kRawDumpPatterns));
            r.description = "Disc dump";
        }
        r.on_done = [m](const char* path) {
            if (path) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(r));
    }
    // The wizard draws no page while a job runs, so a running job here must have started during
    // this page.
    if (m->job_running) p.job_started = true;
}

// Status and message are independent and can both show: status first in the OK colour, then the
// message as a warning.
void draw_messages(Page& p) {
    if (p.m->job_status[0]) {
        space(8.0f);
        note(p, p.th->ok, p.m->job_status);
    }
    if (p.m->job_message[0]) {
        space(6.0f);
        note(p, p.th->warn, p.m->job_message);
    }
    space(14.0f);
}

// Gives the first reason, in the order tested, why setup cannot be confirmed, or null when none
// applies. Only the first case writes to buf and returns it, so the caller must keep the buffer
// alive while it uses the result.
const char* confirm_blocker(const LauncherModel* m, const char* noun, char* buf, std::size_t size) {
    if (!m->media_selected) {
        launcher_text::format(buf, size, "Select a %s first", noun);
        return buf;
    }
    if (m->job_running) return "Wait for the current job to finish";
    if (m->bios_must_prepare)
        return launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                        : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->bios_uses && !m->bios_ok) return "BIOS check required";
    // Applies only to media kind 1 with disc identification on; other games are not held back by
    // an unknown title.
    if (m->profile && m->profile->media_kind == 1 && m->disc_identify && !m->disc_info.known_title)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

void finish(LauncherModel* m) {
    launcher_model_finish_setup(m);
    // The popup closes only if the model really ended the setup; if setup_open is still set, the
    // wizard stays up.
    if (!m->setup_open) ImGui::CloseCurrentPopup();
}

// The last row of the media page. It shows either the rebuild pair or the confirm button, never
// both, and always Quit.
void draw_button_row(Page& p, bool confirm, bool regen_buttons) {
    LauncherModel* m = p.m;
    if (m->toolchain_step) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            // Step 0 sends the next frame to the toolchain page. Clearing the skip flag lets an
            // update that was put off be offered again, and old job texts are emptied so they do
            // not appear there.
            m->setup_step = 0;
            m->toolchain_update_skipped = 0;
            m->job_message[0] = '\0';
            m->job_status[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (regen_buttons) {
        const char* label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                     : "Generate & rebuild";
        // One string does two jobs: when not empty it disables the button and becomes its tooltip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        ImGui::BeginDisabled(!lm_empty(blocker));
        if (ImGui::Button(label, ImVec2(220, 34))) launcher_model_setup_start_bios_regen(m);
        ImGui::EndDisabled();
        if (!lm_empty(blocker)) imgui_compat::set_item_tooltip(blocker, true);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        imgui_compat::set_item_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        if (m->job_running) p.job_started = true;
    } else {
        char label[160];
        if (confirm) launcher_text::format(label, sizeof label, m->bios_uses ? "Confirm BIOS and %s" : "Confirm %s", p.noun);
        else launcher_text::copy(label, sizeof label, "Continue to launcher");
        const bool can = launcher_model_can_finish_setup(m) != 0;
        ImGui::BeginDisabled(!can);
        if (ImGui::Button(label, ImVec2(220, 34))) finish(m);
        ImGui::EndDisabled();
        // Declared outside the if so that it outlives confirm_blocker, whose result may point into
        // it.
        char why[160];
        if (!can) imgui_compat::set_item_tooltip(confirm_blocker(m, p.noun, why, sizeof why), true);
    }
    ImGui::SameLine();
    // Quit only records the action in the model; nothing is closed from inside the popup.
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->pending_action = 2;
}

// Runs heading, optional BIOS step, media, optional prepare step, messages and buttons in that
// order. The three model answers are read once at the top, so a click further down does not change
// the layout midway through the frame.
void draw_media_page(Page& p) {
    LauncherModel* m = p.m;
    const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
    const bool prep = m->prepare_disc || m->prepare_disc_progress;
    const bool bios = m->bios_uses != 0;
    draw_heading_block(p, confirm, regen, bios);
    if (bios) draw_bios_step(p);
    const int step = bios ? 2 : 1;
    const int discs = launcher_model_disc_count(m);
    // A count of 0 or 1 uses the single-medium view.
    if (discs >= 2) draw_disc_rows(p, step, discs);
    else draw_single_media(p, step);
    if (prep && !confirm) {
        draw_prepare_step(p, bios);
        // The popup is about to give way to the progress modal, so the rest of the page is
        // skipped.
        if (p.job_started) return;
    }
    draw_messages(p);
    // If the prepare step is on the page it already carries the generate button, so the row keeps
    // its confirm button. The rebuild pair appears only when a rebuild is needed and that step is
    // not drawn.
    draw_button_row(p, confirm, regen && !(prep && !confirm));
}

void draw_toolchain_page(Page& p) {
    LauncherModel* m = p.m;
    // The update wording needs an installed toolchain, a newer one and no skip. In any other case
    // the page reads as a first installation.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
    char line[512];
    if (update) {
        heading(p, "Toolchain update");
        launcher_text::format(line, sizeof line,
                              "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                              "install for this session, or install from an offline zip.",
                              p.title);
    } else {
        heading(p, "Build tools");
        launcher_text::format(line, sizeof line,
                              "%s builds game sources on your machine. Install the portable cmake/clang pack "
                              "(cmake-clang-v1), or provide a matching zip for offline setup.",
                              p.title);
    }
    note(p, p.th->text_muted, line);
    space(12.0f);
    ImGui::TextUnformatted("1. Portable toolchain");
    note(p, p.th->text_muted,
         "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no per-game "
         "version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset from the repo "
         "below).");
    if (update) {
        space(4.0f);
        launcher_text::format(line, sizeof line, "Installed: %s   Latest: %s", kDash, kDash);
        text(p.th->warn, line);
    }
    space(4.0f);
    text(p.th->text_muted, "Source / manual download:");
    ImGui::SameLine();
    imgui_compat::text_link_open_url(kToolchainRepo, kToolchainUrl);
    imgui_compat::set_item_tooltip(kToolchainUrl);
    space(6.0f);
    bool automatic = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &automatic)) {
        m->toolchain_auto_download = automatic ? 1 : 0;
        // Turning the download on drops the old message, since it may concern a zip no longer
        // needed. Turning it off leaves the message standing.
        if (automatic) m->job_message[0] = '\0';
    }
    if (!automatic) {
        space(8.0f);
        ImGui::TextUnformatted("Toolchain zip");
        note(p, p.th->text_muted,
             "Download a zip named like cmake-clang-v1-*.zip from the pellam-toolchains releases and select it here.");
        imgui_compat::text_link_open_url("Open pellam-toolchains releases", kToolchainReleasesUrl);
        imgui_compat::set_item_tooltip(kToolchainReleasesUrl);
        space(4.0f);
        // This mark only says that a zip has been chosen, not that its contents were checked.
        const bool have = m->toolchain_zip[0] != 0;
        ok_or_needed(p, have);
        elided_path(have ? p.th->text : p.th->text_muted, have ? m->toolchain_zip : "(none selected)", 320.0f);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))) {
            PickRequest r;
            r.mode = 0;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.patterns = {"*.zip"};
            r.description = "Toolchain zip archives";
            r.start_path = m->toolchain_zip;
            r.in_setup_wizard = true;
            r.on_done = [m](const char* path) {
                // Cancelling keeps the earlier zip. A new choice replaces it and clears the
                // message left by the previous attempt.
                if (!path) return;
                launcher_text::copy(m->toolchain_zip, sizeof m->toolchain_zip, path);
                m->job_message[0] = '\0';
            };
            ui_pick(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    draw_messages(p);
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34))) {
        launcher_model_start_ensure_toolchain(m);
        // The call need not leave a job running, and then the page is drawn to its end. If one
        // runs, EndDisabled must come before the early return to match BeginDisabled above.
        if (m->job_running) {
            p.job_started = true;
            ImGui::EndDisabled();
            return;
        }
    }
    ImGui::EndDisabled();
    if (!can) imgui_compat::set_item_tooltip("Enable automatic download or select a toolchain zip", true);
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        imgui_compat::set_item_tooltip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->pending_action = 2;
}

// Prints the job status in a space two lines high, so the progress bar below does not jump as
// texts of different length arrive.
void status_area(const LauncherModel* m, const LauncherTheme* th) {
    const char* status = m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6";
    const float width = ImGui::GetContentRegionAvail().x;
    // The extra pixel gives the comparison below some slack for rounding, so text of exactly two
    // lines is not cut.
    const float two_lines = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    const std::string shown = utf8_cut_to_fit(status, 259, [&](const char* s) {
        return ImGui::CalcTextSize(s, nullptr, false, width).y <= two_lines;
    });
    // The colour is judged from the wording, case-sensitively, and on the full status, so a marker
    // lost in the cut still counts.
    const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                         std::strstr(status, "DO NOT");
    const float y0 = ImGui::GetCursorPosY();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    text(warning ? th->warn : th->accent, shown.c_str());
    ImGui::PopTextWrapPos();
    const float used = ImGui::GetCursorPosY() - y0;
    // Fills up what a short text leaves. With a line height of 16 the space is 33, so a single
    // line that used 20 asks for 13 more.
    if (used < two_lines) space(two_lines - used);
}

} // namespace

// ASCII-only substring search that ignores case: "Sony PlayStation" contains "PLAYSTATION". An
// empty or null haystack never matches, not even an empty needle, which otherwise matches
// everything.
int setup_plat_contains_ci(const char* haystack, const char* needle) {
    if (!haystack || !*haystack) return 0;
    if (!needle || !*needle) return 1;
    const std::size_t n = std::strlen(needle);
    for (const char* h = haystack; *h; ++h) {
        std::size_t i = 0;
        // The h[i] test stops at the end of the haystack. For "PS" against "PSX" i ends at 2,
        // short of 3, so there is no match and no read past the terminator.
        while (i < n && h[i]) {
            char a = h[i], b = needle[i];
            if (a >= 'a' && a <= 'z') a = char(a - 32);
            if (b >= 'a' && b <= 'z') b = char(b - 32);
            if (a != b) break;
            ++i;
        }
        if (i == n) return 1;
    }
    return 0;
}

// Called on its own while a job runs, and also by the wizard in the frame a job starts. It opens
// its popup itself, so callers need no preparation.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!ImGui::IsPopupOpen("Setup progress")) ImGui::OpenPopup("Setup progress");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum pin the width at 480, while the height follows the contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, FLT_MAX));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    // ImGui wants EndPopup only after a successful begin, so this returns without it.
    if (!ImGui::BeginPopupModal("Setup progress", nullptr, flags)) return;
    text(th->accent, m->job_title[0] ? m->job_title : "Setup");
    char line[320];
    launcher_text::format(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                          !lm_empty(m->title) ? m->title : "this game");
    wrapped(th->text_muted, line);
    space(14.0f);
    status_area(m, th);
    space(8.0f);
    // A negative progress means no known fraction, and the spinner value moves the bar instead.
    // The empty label suppresses the percentage ImGui would print by default.
    ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_spinner, ImVec2(-1.0f, 14.0f), "");
    if (m->job_message[0]) {
        space(8.0f);
        wrapped(th->warn, m->job_message);
    }
    ImGui::EndPopup();
}

// Entry point for each frame. It draws nothing unless jobs are offered and the wizard is open or a
// job runs, then shows either the progress modal or one wizard page.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !m->jobs_offered || !(m->setup_open || m->job_running)) return;
    // Polling comes before the test, so a job that has just ended leads back to the wizard in this
    // same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    // A job can run with the wizard closed. Once the poll has ended such a job there is nothing
    // left to draw.
    if (!m->setup_open) return;
    // While a picker asked for by the wizard is open, it takes the place of the page in a popup
    // widened from 640 to 720.
    const bool embedded = launcher_shell(m).picker.open && launcher_shell(m).picker.in_setup_wizard;
    if (!ImGui::IsPopupOpen("First-run setup")) ImGui::OpenPopup("First-run setup");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float width = embedded ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The same width as both limits fixes it, and the height stops at 92 percent of the work area,
    // about 994 of 1080.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(520.0f, width), 0.0f),
                                        ImVec2(std::max(520.0f, width), 0.92f * vp->WorkSize.y));
    if (!ImGui::BeginPopupModal("First-run setup", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    Page page{m, th, platform_of(m), !lm_empty(m->title) ? m->title : "this game",
              !lm_empty(m->media_noun) ? m->media_noun : "ROM", width - ImGui::GetStyle().WindowPadding.x};
    // The picker goes first, as it covers either page. The toolchain page shows only while that
    // step exists and setup_step is 0; all else is the media page.
    if (embedded) draw_builtin_rom_picker_contents(m, th, false);
    else if (m->toolchain_step && m->setup_step == 0) draw_toolchain_page(page);
    else draw_media_page(page);
    // The wizard must be closed and ended before the progress modal opens, otherwise that popup
    // would be nested inside it. Drawing it now avoids a frame with neither.
    if (page.job_started) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (page.job_started) draw_setup_progress_modal(m, th);
}

} // namespace tolvane::launcher

/*
 * Holds the fixed text of three full pages, title, data path and endorsement, each in two forms:
 * the UTF-8 literals typed here and the code page 437 rows that cp437_rows derives from them. The
 * functions at the end hand out either form of a page, and the data path row by itself in both,
 * without building or copying a page. All the data is constant, so the calls need no order and
 * leave no state behind. Text is edited in the UTF-8 arrays alone; the other form follows at the
 * next build.
 */
#include "flow/page_texts.hpp"

#include "datapath/data_path_field.hpp"

namespace corvelle::pages {

namespace {

// Rows 1-24 of each page; every frame row is 73 characters, the header bar 76.
// The literals are UTF-8 of the glyphs; the compiler turns them into the
// code page 437 rows the pages draw.

constexpr Rows kTitle = {"████████████████████████████████████████████████████████████████████████████",
                         "  FINANCE         MARKETING        PRODUCTION        PERSONNEL        OTHER",
                         "████████████████████████████████████████████████████████████████████████████",
                         "╔═══════════════════════════════════════════════════════════════════════╗",
                         "║        ██   ██ ███████ ████      ████   █████  ██   ██ ███████        ║",
                         "║        ██   ██  ██   █  ██      ██  ██ ██   ██ ███ ███  ██   █        ║",
                         "║        ██   ██  ██ █    ██     ██      ██   ██ ███████  ██ █          ║",
                         "║        ██ █ ██  ████    ██     ██      ██   ██ ███████  ████          ║",
                         "║        ███████  ██ █    ██   █ ██      ██   ██ ██ █ ██  ██ █          ║",
                         "║        ███ ███  ██   █  ██  ██  ██  ██ ██   ██ ██   ██  ██   █        ║",
                         "║        ██   ██ ███████ ███████   ████   █████  ██   ██ ███████        ║",
                         "║                                                                       ║",
                         "║                                                                       ║",
                         "║                                   TO                                  ║",
                         "║                                                                       ║",
                         "║                        ''CORVELLE FASHIONS LTD''                      ║",
                         "║                                                                       ║",
                         "║               A STRATEGIC MANAGEMENT BUSINESS SIMULATION              ║",
                         "║      (C) 2026 Harrowgate Simulation Press. All rights reserved.       ║",
                         "║         Written by Margaret A. Thorne and the Harrowgate team         ║",
                         "║               Version 1.0 - terminal edition for Linux                ║",
                         "║                                                                       ║",
                         "║      Press [ENTER] to continue       or      Press [ESC] to exit      ║",
                         "╚═══════════════════════════════════════════════════════════════════════╝"};
// Being constexpr, the conversion is done during the build, and the rows are ready before any code
// runs, even another file's static initialisers. The big letters in rows 5 to 11 show why it is
// needed: a block glyph takes 3 bytes in UTF-8 but one in code page 437, so only after conversion
// does a byte index equal the column less one.
constexpr Cp437Rows kTitleCp437 = cp437_rows(kTitle);

// The header in rows 1 to 3 is written out again for each page, so a change to it has to be made
// in all three arrays. The field stands in the eighth row, which kDataPathRow must go on naming if
// rows are added or moved above it. Each doubled backslash there is one character on the page, so
// that line looks two columns wider in the source than the frame rows around it.
constexpr Rows kDataPath = {"████████████████████████████████████████████████████████████████████████████",
                            "  FINANCE         MARKETING        PRODUCTION        PERSONNEL        OTHER",
                            "████████████████████████████████████████████████████████████████████████████",
                            "╔═══════════════════════════════════════════════════════════════════════╗",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║    Data path:     ............................... E:\\PATH\\            ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "║                                                                       ║",
                            "╚═══════════════════════════════════════════════════════════════════════╝"};
// The label, the dots and the sample path are ASCII and keep their byte values; only the bars and
// the frame change, each frame side from 3 bytes to 1.
constexpr Cp437Rows kDataPathCp437 = cp437_rows(kDataPath);

// The heading in row 5 must stay where the reverse-video band is drawn over it. The band starts at
// kEndorsementBandColumn, 26, with a blank, so its first E falls in column 27; here the frame side
// and 25 blanks fill columns 1 to 26, and the E is in column 27 as well. Moving one without the
// other would leave stray letters beside the band. The prompt likewise has to stay in row 23, the
// row kPromptRow gives.
constexpr Rows kEndorsement = {"████████████████████████████████████████████████████████████████████████████",
                               "  FINANCE         MARKETING        PRODUCTION        PERSONNEL        OTHER",
                               "████████████████████████████████████████████████████████████████████████████",
                               "╔═══════════════════════════════════════════════════════════════════════╗",
                               "║                         E N D O R S E M E N T                         ║",
                               "║                                                                       ║",
                               "║ The Fellowship of Applied Management Studies has tested, approved     ║",
                               "║ and endorsed ''Corvelle Fashions Ltd, a Strategic Management          ║",
                               "║ Business Simulation'' as an educational program.                      ║",
                               "║ The Fellowship is an independent professional body. Its mission       ║",
                               "║ and its objectives are:                                               ║",
                               "║                               MISSION                                 ║",
                               "║ To raise the standard of management through education and study.      ║",
                               "║                              OBJECTIVES                               ║",
                               "║ 1) To promote sound and responsible management in every kind of firm. ║",
                               "║ 2) To support the education and training of managers at every level.  ║",
                               "║ 3) To encourage research into the methods and tools of management.    ║",
                               "║ 4) To recognise teaching materials of merit and to make them known    ║",
                               "║    to teachers, students and employers alike.                         ║",
                               "║                                                                       ║",
                               "║ To learn more about the Fellowship, print the text file FAMS.TXT      ║",
                               "║ from this disk, for example:  lp FAMS.TXT                             ║",
                               "║      Press [ENTER] to continue       or      Press [ESC] to exit      ║",
                               "╚═══════════════════════════════════════════════════════════════════════╝"};
// Must follow the array it reads, as the two conversions above do: a constexpr initialiser can use
// only constants already defined.
constexpr Cp437Rows kEndorsementCp437 = cp437_rows(kEndorsement);

}  // namespace

// These return references to constants that last as long as the program, so a caller may keep one
// without copying the page.
const Rows& title_rows() { return kTitle; }
const Rows& data_path_rows() { return kDataPath; }
const Rows& endorsement_rows() { return kEndorsement; }

// Both forms keep the same row order, page row r at element r - 1: the prompt of row 23 is element
// 22 on the title and endorsement pages, and on the data path page that element is blank inside
// its frame.
const Cp437Rows& title_page() { return kTitleCp437; }
const Cp437Rows& data_path_page() { return kDataPathCp437; }
const Cp437Rows& endorsement_page() { return kEndorsementCp437; }

// Rows count from 1 and the array from 0: row 8 is element 7. The view counts UTF-8 bytes, so this
// row of 73 columns is 77 bytes long, two frame sides of 3 bytes and 71 ASCII characters.
std::string_view data_path_row() { return kDataPath[kDataPathRow - 1]; }
// The same row with one byte to a column, 73 in all, so column arithmetic holds here and not on
// the UTF-8 view: the first dot, in column 21, is at offset 20 here but at offset 22 there, behind
// the 3-byte frame side.
std::string_view data_path_row_cp437() { return kDataPathCp437[kDataPathRow - 1].view(); }

}  // namespace corvelle::pages

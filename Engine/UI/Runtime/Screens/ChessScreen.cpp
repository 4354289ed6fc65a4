/*
 * Runs a screen on which the player moves a cursor over an 8 by 8 board, picks a piece and asks a
 * board service to put it on a square. Opening stores the board and actor handles, and every later
 * step looks both up again through them. A successful lookup also refills chessInfo, which the
 * markup functions then read, so a lookup has to come before any drawing. Whether a move is
 * allowed or solves the board is the service's answer; this code sends a piece index and a square
 * and shows the returned message. Closing zeroes the handles, which marks the screen as having no
 * board.
 */
#include "UI/Runtime/Screens/ChessScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Assets/PakArchive.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <filesystem>

namespace Solvarin {

namespace {

// Both low bits of kind must be set: 3 and 7 pass, 1 and 2 do not. Picking a piece up from the
// board tests bit 0 alone, so a piece of kind 1 can be selected there without ever being listed in
// the strip.
bool chessLooseMovable(const SVBoardPiece& piece)
{
    return (piece.kind & 3u) == 3u;
}

} // namespace

void ChessScreen::checkChessPuzzle()
{
    // A zero component means no board is open. Without that test a closed screen would be closed
    // again on each call, playing the click and setting currentScreen to 0 under whichever screen
    // is shown.
    if (chessBoard.component != 0 && !chessBoardResolvable())
        closeChessPuzzle(false);
}

std::string ChessScreen::chessSquareName(int32_t square)
{
    // Squares count along the rows from A1: 27 gives column 27 % 8 = 3 and row 27 / 8 = 3, so
    // "D4". A piece in reserve has a negative square and also yields "--".
    if (square < 0 || square >= 64)
        return "--";
    return std::string(1, static_cast<char>('A' + square % 8)) + static_cast<char>('1' + square / 8);
}

bool ChessScreen::chessBoardResolvable()
{
    // Board and actor are looked up on each call instead of being kept as pointers, so one that
    // has gone is noticed here.
    GameComponent* board = chessBoard.component != 0 ? GameModules::interaction(chessBoard) : nullptr;
    Entity* actor = ModuleHost::resolve(chessActor);
    // The order matters: the liveness tests come before the scenes are compared, and describeBoard
    // comes last because it writes chessInfo. When an earlier test fails, the previous description
    // stays in chessInfo, so callers must check the result before reading it.
    return board && board->isLive() && board->hasBoard() && ModuleWorldDevices::live(actor)
        && board->getEntity()->getScene() == actor->getScene() && board->describeBoard(chessActor, *chessInfo);
}

// A piece's icon when its file exists, else its monogram.
static std::string chessPieceVisual(const ChessScreen& ui, const SVBoardPiece& piece, bool board)
{
    if (piece.assetPath[0] != '\0') {
        // The file may be on disk or in the pak archive. The error_code overload makes a file
        // system error read as "not there" instead of throwing; the archive is then asked, and
        // failing that the monogram is used.
        const std::string resolved = ui.resolveProjectAssetPath(piece.assetPath);
        std::error_code error;
        if (!resolved.empty() && (std::filesystem::exists(resolved, error) || PakArchive::contains(resolved)))
            return std::string("<img class=\"") + (board ? "chess-board-piece" : "chess-piece-icon") + "\" src=\""
                + RuntimeUIState::textMarkup(resolved) + "?solvarin_inventory_flip_y=1\"/>";
    }
    std::string visual = std::string("<div class=\"") + (board ? "chess-board-token" : "chess-piece-monogram");
    if (piece.kind & 4u)
        visual += " black";
    return visual + "\">" + RuntimeUIState::textMarkup(piece.label) + "</div>";
}

std::string ChessScreen::chessBoardMarkup() const
{
    const SVBoardInfo& info = *chessInfo;
    // The index is checked against pieceCount because the description may have changed since the
    // selection. The -2 matches no cell, as cells run from 0 to 63; a selected piece still in
    // reserve has a negative square and highlights nothing either.
    const int32_t selectedSquare = chessSelectedPiece >= 0 && chessSelectedPiece < static_cast<int32_t>(info.pieceCount)
        ? info.pieces[chessSelectedPiece].square
        : -2;
    std::string markup;
    // Rows are written from 7 down to 0 so that row 0 ends up at the bottom: the first cell is
    // square 56 (A8), the last is square 7 (H1).
    for (int row = 7; row >= 0; --row) {
        markup += "<div class=\"chess-row\">";
        for (int column = 0; column < 8; ++column) {
            const int square = row * 8 + column;
            const bool cursor = column == chessColumn && row == chessRow;
            markup += std::string("<div class=\"chess-cell ") + ((row + column) % 2 ? "dark" : "light");
            if (cursor)
                markup += " cursor";
            if (square == selectedSquare)
                markup += " selected-piece";
            markup += "\">";
            const SVBoardPiece* standing = nullptr;
            // The first listed piece on the square wins. Listed pieces also take precedence over
            // the square's own fixed token below.
            for (uint32_t i = 0; i < info.pieceCount && !standing; ++i)
                if (info.pieces[i].square == square)
                    standing = &info.pieces[i];
            if (standing) {
                // Bit 0 of a square's state marks a fixed token and bit 1 makes it black: state 3
                // draws a black one, state 1 a plain one. The reticle appears only where the
                // cursor cell holds neither.
                markup += chessPieceVisual(*this, *standing, true);
            } else if (info.squares[square].state & 1u) {
                markup += std::string("<div class=\"chess-board-token fixed")
                    + ((info.squares[square].state & 2u) ? " black" : "") + "\">"
                    + textMarkup(info.squares[square].label) + "</div>";
            } else if (cursor) {
                markup += "<div class=\"chess-reticle\"></div>";
            }
            markup += "</div>";
        }
        markup += "</div>";
    }
    return markup;
}

std::string ChessScreen::chessStripMarkup() const
{
    const SVBoardInfo& info = *chessInfo;
    std::string markup;
    for (uint32_t i = 0; i < info.pieceCount; ++i) {
        const SVBoardPiece& piece = info.pieces[i];
        if (!chessLooseMovable(piece))
            continue;
        // The number is the piece's index plus one, not its place in the strip, so it does not
        // shift when others are skipped: loose pieces at 0 and 2 show as R1 and R3.
        markup += std::string("<div class=\"chess-piece-option")
            + (static_cast<int32_t>(i) == chessSelectedPiece ? " selected" : "") + "\"><div class=\"chess-piece-number\">R"
            + std::to_string(i + 1) + "</div><div class=\"chess-piece-visual\">" + chessPieceVisual(*this, piece, false)
            + "</div><div class=\"chess-piece-name\">" + textMarkup(piece.name) + "</div><div class=\"chess-piece-state\">"
            + (piece.square < 0 ? std::string("IN RESERVE") : "ON BOARD  " + chessSquareName(piece.square)) + "</div></div>";
    }
    return markup.empty() ? "<div class=\"chess-reserve-empty\">NO LOOSE PIECES DETECTED</div>" : markup;
}

void ChessScreen::updateChessPuzzleDisplay(const std::string& text, const char* state)
{
    // Besides guarding, this call refreshes chessInfo, so both markups below show the board as it
    // is now. On failure the old picture stays; closing is left to checkChessPuzzle and
    // activateChessSquare.
    if (!chessBoardResolvable())
        return;
    setElementMarkup(element("chess-piece-strip"), chessStripMarkup());
    setElementMarkup(element("chess-board"), chessBoardMarkup());
    const std::string cursor = chessSquareName(chessRow * 8 + chessColumn);
    Element* status = element("chess-status");
    if (status) {
        // A given text wins and is translated before it is escaped. An empty text falls back to a
        // hint built from the cursor square, worded by whether a piece is selected.
        const std::string shown = !text.empty() ? textMarkup(translations.turkish ? translations.localize(text) : text)
            : chessSelectedPiece < 0 ? "CURSOR " + cursor + "  //  SELECT A PIECE"
                                     : "PIECE SELECTED  //  TARGET " + cursor;
        setElementMarkup(status, shown);
    }
    // A null state removes both classes, so a denied colouring lasts only until the next redraw.
    const std::string_view mode = state ? state : "";
    for (Element* element : {status, element("chess-status-frame")}) {
        setElementClass(element, "denied", mode == "denied");
        setElementClass(element, "granted", mode == "granted");
    }
}

void ChessScreen::showChessPuzzle(uint64_t entity, uint64_t component, uint64_t actor)
{
    Element* root = element("chess-puzzle");
    if (component == 0 || !root)
        return;
    // The handles are set before the check because chessBoardResolvable reads them. A failure or a
    // non-zero mode zeroes them again, so checkChessPuzzle does not take the board for open.
    chessBoard = {entity, component};
    chessActor = actor;
    if (!chessBoardResolvable() || chessInfo->mode != 0) {
        chessBoard = {};
        chessActor = 0;
        return;
    }
    // Each opening starts without a selection and with the cursor on D4; closing does not reset
    // these.
    chessSelectedPiece = -1;
    chessColumn = 3;
    chessRow = 3;
    updateChessPuzzleDisplay("", nullptr);
    root->setClass("visible", true);
    setElementClass(element("prompt"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::ChessPuzzle);
    playClick(1.0f);
}

void ChessScreen::chessPuzzleInput(Scene*, const ScreenKeys& keys)
{
    // One key acts per call, in this order, so cancel wins when several are down together.
    if (keys.cancel)
        closeChessPuzzle(false);
    else if (keys.tabLeft)
        selectReserveChessPiece(-1);
    else if (keys.tabRight)
        selectReserveChessPiece(1);
    else if (keys.left)
        moveChessCursor(-1, 0);
    else if (keys.right)
        moveChessCursor(1, 0);
    else if (keys.up)
        moveChessCursor(0, 1);
    else if (keys.down)
        moveChessCursor(0, -1);
    else if (keys.confirm)
        activateChessSquare();
}

void ChessScreen::moveChessCursor(int dx, int dy)
{
    // The cursor wraps at the edges. The added 8 is needed because % keeps the sign in C++: from
    // column 0 going left, -1 % 8 is -1, then 7.
    chessColumn = ((chessColumn + dx) % 8 + 8) % 8;
    chessRow = ((chessRow + dy) % 8 + 8) % 8;
    updateChessPuzzleDisplay("", nullptr);
    playClick(1.0f);
}

void ChessScreen::selectReserveChessPiece(int direction)
{
    if (!chessBoardResolvable())
        return;
    // Rebuilt on every call, since each placed piece leaves the reserve.
    std::vector<int32_t> reserve;
    for (uint32_t i = 0; i < chessInfo->pieceCount; ++i)
        if (chessLooseMovable(chessInfo->pieces[i]) && chessInfo->pieces[i].square < 0)
            reserve.push_back(static_cast<int32_t>(i));
    if (reserve.empty()) {
        chessSelectedPiece = -1;
        updateChessPuzzleDisplay("NO LOOSE PIECE IN RESERVE", "denied");
        playClick(1.0f);
        return;
    }
    const int32_t n = static_cast<int32_t>(reserve.size());
    const auto at = std::find(reserve.begin(), reserve.end(), chessSelectedPiece);
    // With three pieces in reserve and the last selected, stepping right gives (2 + 1) % 3 = 0,
    // the first. A selection not in reserve, such as none or a piece picked up from the board,
    // starts at the first going right and at the last going left.
    const int32_t next = at != reserve.end() ? ((static_cast<int32_t>(at - reserve.begin()) + direction) % n + n) % n
        : direction < 0                      ? n - 1
                                             : 0;
    chessSelectedPiece = reserve[static_cast<size_t>(next)];
    updateChessPuzzleDisplay("", nullptr);
    playClick(1.0f);
}

void ChessScreen::activateChessSquare()
{
    Entity* actor = ModuleHost::resolve(chessActor);
    if (chessBoard.component == 0 || !ModuleWorldDevices::live(actor) || !chessBoardResolvable()) {
        closeChessPuzzle(false);
        return;
    }
    const int32_t square = chessRow * 8 + chessColumn;
    // The first confirm picks up the piece under the cursor, the next one places it. A piece
    // without bit 0 of kind, or a fixed token, is refused with its own message.
    if (chessSelectedPiece < 0) {
        int32_t found = -1;
        for (uint32_t i = 0; i < chessInfo->pieceCount && found < 0; ++i)
            if (chessInfo->pieces[i].square == square)
                found = static_cast<int32_t>(i);
        if (found >= 0 && (chessInfo->pieces[found].kind & 1u) == 0) {
            updateChessPuzzleDisplay("THE MECHANISM DOES NOT RESPOND", "denied");
        } else if (found >= 0) {
            chessSelectedPiece = found;
            updateChessPuzzleDisplay("PIECE SELECTED  //  " + chessSquareName(square), nullptr);
        } else {
            updateChessPuzzleDisplay((chessInfo->squares[square].state & 1u) ? "THIS PIECE IS LOCKED IN PLACE"
                                                                            : "NO PIECE ON SELECTED SQUARE",
                "denied");
        }
        playClick(1.0f);
        return;
    }
    // The lookup above has just refilled chessInfo, so an index chosen earlier may now be past its
    // end.
    if (static_cast<uint32_t>(chessSelectedPiece) >= chessInfo->pieceCount) {
        closeChessPuzzle(false);
        return;
    }
    const auto* boards
        = static_cast<const SVBoardInteractionsService*>(ModuleHost::queryService("Solvarin.BoardInteractions", 1));
    SVBoardPlacement placement {};
    // Any result but 1 means the request itself failed and closes the screen. A move the board
    // refuses still returns 1, with accepted left at 0.
    if (!boards
        || boards->placeBoardPiece(chessActor, chessBoard, chessActor, static_cast<uint32_t>(chessSelectedPiece),
               static_cast<uint32_t>(square), &placement)
            != 1) {
        closeChessPuzzle(false);
        return;
    }
    if (placement.completed != 0) {
        // This must come before the close, which zeroes the handles the redraw needs.
        updateChessPuzzleDisplay(placement.message, "granted");
        closeChessPuzzle(true);
        return;
    }
    const char* state = nullptr;
    // An accepted move drops the selection so the next confirm picks up again; a refused one keeps
    // it so another square can be tried.
    if (placement.accepted != 0)
        chessSelectedPiece = -1;
    else
        state = "denied";
    updateChessPuzzleDisplay(placement.message, state);
    playClick(1.0f);
}

void ChessScreen::closeChessPuzzle(bool)
{
    setElementClass(element("chess-puzzle"), "visible", false);
    chessActor = 0;
    chessBoard = {};
    currentScreen = 0;
    playClick(1.0f);
}

} // namespace Solvarin

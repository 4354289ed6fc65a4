#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

/// The chess puzzle screen: a board module's squares and reserve pieces, the cursor and the piece selected.
struct ChessScreen : virtual RuntimeUIState {
    SVComponentHandle chessBoard {};
    uint64_t chessActor = 0;
    std::unique_ptr<SVBoardInfo> chessInfo = std::make_unique<SVBoardInfo>();
    int32_t chessSelectedPiece = -1;
    int32_t chessColumn = 3, chessRow = 3;

    /// Closes the board once it no longer resolves.
    void checkChessPuzzle() override;
    /// Opens the board (entity, component) for the actor; a solved board never opens.
    void showChessPuzzle(uint64_t entity, uint64_t component, uint64_t actor) override;
    void chessPuzzleInput(Scene* scene, const ScreenKeys& keys) override;
    virtual void closeChessPuzzle(bool);
    virtual void selectReserveChessPiece(int direction);
    virtual void moveChessCursor(int dx, int dy);
    virtual void activateChessSquare();

    /// The board resolves for the actor and describes itself into `chessInfo`.
    bool chessBoardResolvable();
    void updateChessPuzzleDisplay(const std::string& text, const char* state);
    /// "A1" for square 0; "--" from 64 on.
    static std::string chessSquareName(int32_t square);
    /// The board's and the strip's markup for the description, cursor and selection.
    std::string chessBoardMarkup() const;
    std::string chessStripMarkup() const;
};

} // namespace Solvarin

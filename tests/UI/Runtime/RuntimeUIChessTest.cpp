/*
 * Drives the chess puzzle screen against a fake board module. The UI asks the module's C callbacks
 * for the pieces and squares, draws them as markup, and sends placements back; the module decides
 * whether a move is accepted and whether it solves the puzzle. The tests move the cursor and
 * confirm squares by calling the implementation directly, then check the markup, the status line
 * and the module's record of placements. The callbacks reach their state through one global
 * pointer, which has to be set while the UI and the component are alive.
 */
#include "RuntimeUIProjectFixture.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Solvarin;
using namespace SolvarinTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr const char* kChessDocument = R"(<rml><body id="root">
<div id="chess-puzzle"><div id="chess-board"></div><div id="chess-piece-strip"></div>
<div id="chess-status-frame"><span id="chess-status"></span></div></div>
</body></rml>)";

// Two loose knights (one in reserve, one on B1), a fixed rook on A1 and a token on H8; solved when a piece
// reaches E4 (square 28); placements on row 8 are refused.
struct ChessModule {
    uint32_t solved = 0;
    // Squares count along the row first, as row * 8 + column from zero: B1 is 0 * 8 + 1 = 1 and E4
    // is 3 * 8 + 4 = 28. A value of -1 puts the piece in reserve.
    int32_t squares[3] = {-1, 1, 0};
    std::vector<std::string> placements;
};
// The callbacks ignore their context argument and use this pointer without a null check, so it
// must be set before a board can be described.
ChessModule* g_chessModule = nullptr;

// Fills the description afresh from the module's current squares, so an accepted placement shows
// up the next time the UI asks.
int32_t chessDescribe(void*, uint64_t, SVBoardInfo* out)
{
    ChessModule& m = *g_chessModule;
    out->pieceCount = 3;
    out->mode = m.solved;
    const char* names[3] = {"White knight", "Black knight", "Rook"};
    const uint32_t kinds[3] = {3, 7, 0};
    for (int i = 0; i < 3; ++i) {
        out->pieces[i].square = m.squares[i];
        out->pieces[i].kind = kinds[i];
        std::strcpy(out->pieces[i].name, names[i]);
        std::strcpy(out->pieces[i].label, i == 2 ? "R" : "N");
    }
    std::strcpy(out->pieces[0].assetPath, "Assets/Chess/missing.png");
    out->squares[63].state = 3;
    // The label holds markup characters so that the board test can check they are escaped before
    // they reach the document.
    std::strcpy(out->squares[63].label, "<X>");
    return 1;
}

int32_t chessPlace(void*, uint64_t, uint32_t piece, uint32_t square, SVBoardPlacement* out)
{
    ChessModule& m = *g_chessModule;
    // The attempt is logged before it is judged, so refused placements appear in the list too.
    m.placements.push_back(std::to_string(piece) + "@" + std::to_string(square));
    // Row 8 covers squares 56 to 63. C8 is 7 * 8 + 2 = 58 and is refused, leaving the piece where
    // it was; C3 is 2 * 8 + 2 = 18 and is accepted.
    out->accepted = square < 56 ? 1 : 0;
    if (out->accepted)
        m.squares[piece] = static_cast<int32_t>(square);
    out->completed = square == 28 ? 1 : 0;
    std::strcpy(out->message, out->accepted ? "It clicks." : "<b>No.</b>");
    return 1;
}

int chessInteractionInfo(void*, const SVInteractionContext*, SVInteractionInfo* out)
{
    out->flags = 3;
    return 1;
}
int chessInteractionRun(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    out->kind = 6;
    return 1;
}

std::shared_ptr<const GameComponentType> chessType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.Board";
    type->name = "Board";
    useIntegerInstances(*type);
    // The cast stores the callback under a generic function type; it has to be cast back to its
    // real signature before it is called.
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&chessInteractionInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&chessInteractionRun);
    type->board = {sizeof(SVBoardCapability), 0, nullptr, &chessDescribe, &chessPlace};
    return type;
}

class RuntimeUIChessTest : public RuntimeUIProjectFixture {
protected:
    RuntimeUIChessTest()
        : RuntimeUIProjectFixture("Chess")
    {
    }
    void SetUp() override
    {
        // The pointer is set first because starting the UI and attaching the board may already
        // call into the module.
        g_chessModule = &module;
        startUI("Chess.rml", kChessDocument);
        board = attachGameComponent(scene.createEntity("Board"), chessType());
        actor = handleFor(scene.createEntity("Actor"));
    }
    void TearDown() override
    {
        // The UI stops before the pointer is cleared, so no callback from it can find a null
        // module.
        stopUI();
        g_chessModule = nullptr;
    }
    void open() { impl->showChessPuzzle(handleFor(board->getEntity()), board->getInstanceId(), actor); }
    // A refusal has to mark both the text and the frame around it; one class alone does not count.
    bool denied() { return impl->element("chess-status")->hasClass("denied") && impl->element("chess-status-frame")->hasClass("denied"); }

    ChessModule module;
    GameComponent* board = nullptr;
    uint64_t actor = 0;
};

TEST_F(RuntimeUIChessTest, DrawsTheBoardAndStripAndPlacesPieces)
{
    // A board that already reports itself solved must not open at all.
    module.solved = 1;
    open();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    module.solved = 0;
    open();
    ASSERT_EQ(screen(), RuntimeScreen::ChessPuzzle);
    // The cursor starts at column 3, row 3, both counted from zero, which reads as D4.
    EXPECT_EQ(text("chess-status"), "CURSOR D4  //  SELECT A PIECE");
    const std::string cells = text("chess-board");
    EXPECT_EQ(cells.rfind("<div class=\"chess-row\"><div class=\"chess-cell dark\"", 0), 0u);
    EXPECT_NE(cells.find("<div class=\"chess-board-token fixed black\">&lt;X&gt;</div>"), std::string::npos);
    EXPECT_NE(cells.find("<div class=\"chess-cell light cursor\"><div class=\"chess-reticle\""), std::string::npos);
    EXPECT_NE(cells.find("<div class=\"chess-board-token black\">N</div>"), std::string::npos);
    EXPECT_EQ(cells.find("selected-piece"), std::string::npos);
    const std::string strip = text("chess-piece-strip");
    // The missing icon falls back to the monogram; the rook is neither loose nor movable.
    EXPECT_NE(strip.find("<div class=\"chess-piece-number\">R1</div><div class=\"chess-piece-visual\"><div "
                         "class=\"chess-piece-monogram\">N</div></div><div class=\"chess-piece-name\">White knight</div>"
                         "<div class=\"chess-piece-state\">IN RESERVE</div>"),
        std::string::npos);
    EXPECT_NE(strip.find("ON BOARD  B1"), std::string::npos);
    EXPECT_EQ(strip.find("Rook"), std::string::npos);

    const struct {
        int dx, dy;
        int column, row;
    } moves[] = {{-1, 0, 7, 3}, {0, 1, 3, 0}, {1, -1, 4, 2}};
    // The cursor wraps at the edges: left from column 0 lands on 7, and up from row 7 lands on 0.
    // The third move starts at D4 and goes diagonally to column 4, row 2, without wrapping.
    for (const auto& m : moves) {
        impl->chessColumn = m.dx < 0 ? 0 : 3;
        impl->chessRow = m.dy > 0 ? 7 : 3;
        impl->moveChessCursor(m.dx, m.dy);
        EXPECT_EQ(impl->chessColumn, m.column);
        EXPECT_EQ(impl->chessRow, m.row);
    }

    // Confirm on squares without a movable piece: (column, row, status).
    const struct {
        int column, row;
        const char* status;
    } refusals[] = {{0, 0, "THE MECHANISM DOES NOT RESPOND"}, {7, 7, "THIS PIECE IS LOCKED IN PLACE"},
        {4, 4, "NO PIECE ON SELECTED SQUARE"}};
    // The three squares are A1 with the fixed rook, H8 with the token that belongs to no piece,
    // and E4, which is still empty. Each gives its own message and selects nothing.
    for (const auto& r : refusals) {
        impl->chessColumn = r.column;
        impl->chessRow = r.row;
        impl->activateChessSquare();
        EXPECT_EQ(text("chess-status"), r.status);
        EXPECT_TRUE(denied());
        EXPECT_EQ(impl->chessSelectedPiece, -1);
    }

    // Reserve cycling from a piece on the board picks the first, or the last going left.
    impl->chessSelectedPiece = 1;
    impl->selectReserveChessPiece(1);
    EXPECT_EQ(impl->chessSelectedPiece, 0);
    impl->chessSelectedPiece = 1;
    impl->selectReserveChessPiece(-1);
    EXPECT_EQ(impl->chessSelectedPiece, 0);
    // C8 lies on the refused row. The refusal text comes from the module and must be escaped, and
    // the piece stays selected so that another square can be tried.
    impl->chessColumn = 2;
    impl->chessRow = 7;
    impl->activateChessSquare();
    EXPECT_EQ(text("chess-status"), "&lt;b&gt;No.&lt;/b&gt;");
    EXPECT_TRUE(denied());
    EXPECT_EQ(impl->chessSelectedPiece, 0);
    // Moving down to C3 with the same piece still selected is accepted, which clears both the
    // selection and the denied mark.
    impl->chessRow = 2;
    impl->activateChessSquare();
    EXPECT_EQ(impl->chessSelectedPiece, -1);
    EXPECT_EQ(text("chess-status"), "It clicks.");
    EXPECT_FALSE(impl->element("chess-status")->hasClass("denied"));
    // The white knight was the one reserve piece and now stands on C3, so there is nothing left to
    // cycle through.
    impl->selectReserveChessPiece(1);
    EXPECT_EQ(text("chess-status"), "NO LOOSE PIECE IN RESERVE");

    // Pick the knight on C3 and solve on E4.
    impl->activateChessSquare();
    EXPECT_EQ(impl->chessSelectedPiece, 0);
    EXPECT_NE(text("chess-board").find("cursor selected-piece"), std::string::npos);
    impl->chessColumn = 4;
    impl->chessRow = 3;
    impl->activateChessSquare();
    // The list holds the refused attempt on 58 as well as the accepted ones on 18 and 28; the last
    // completes the puzzle and closes the screen.
    EXPECT_EQ(module.placements, (std::vector<std::string> {"0@58", "0@18", "0@28"}));
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(impl->element("chess-puzzle")->hasClass("visible"));
}

TEST_F(RuntimeUIChessTest, ABoardThatStopsResolvingClosesOnTheNextFrame)
{
    open();
    ASSERT_EQ(screen(), RuntimeScreen::ChessPuzzle);
    // Disabling the component is enough to make the open board unusable, without destroying its
    // entity.
    board->setEnabled(false);
    impl->checkChessPuzzle();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    // Valid squares run from 0 to 63, so 64 is the first value past the board and gets a
    // placeholder instead of a name.
    EXPECT_EQ(RuntimeUISystem::Impl::chessSquareName(64), "--");
    EXPECT_EQ(RuntimeUISystem::Impl::chessSquareName(63), "H8");
}

} // namespace

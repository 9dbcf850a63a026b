/*
 * Holds a parsed diagram as plain data that the parser builds and the layouts later complete.
 * TMDMermaidDocument owns every diagram object through unique_ptr vectors and fills only the
 * vectors for its Kind. Nodes, groups and participants are found by ID through private hashes,
 * which the Add methods keep in step with their vectors. Class and style tables are keyed by name
 * or node ID and are read by ResolveStyles. TMDMermaidModelSnapshot takes ownership of a finished
 * document and hands it out read-only, together with a stored byte figure.
 */
#pragma once

// The parsed form of a Mermaid flowchart or sequence diagram: the tokens, an
// outline of the statements, and the diagram objects the layouts place. The
// layout fields (Bounds, Text, Route, ...) are filled by the layouts.

#include "diagrams/visuals.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace quenlith {

// tkBreak is a newline or ';'. tkText is the rest of a line in sequence mode, read as one token.
// tkArrow also covers the ":::" class marker.
enum TMDMermaidTokenKind : std::uint8_t {
    tkWord,
    tkString,
    tkText,
    tkSymbol,
    tkArrow,
    tkBreak,
    tkComment,
    tkDirective,
    tkEOF
};

struct TMDMermaidToken {
    TMDMermaidTokenKind Kind = tkEOF;
    QString Value;
    // Offset and Count locate Value in the source; Line and Column are 1-based.
    TMDSourceSpan Span;
};

enum TMDMermaidSyntaxKind : std::uint8_t {
    skHeader,
    skStatement,
    skGroup,
    skStyle,
    skParticipant,
    skMessage,
    skNote,
    skActivation,
    skFragment,
    skBranch,
    skEnd
};

struct TMDMermaidSyntaxNode {
    TMDMermaidSyntaxKind Kind = skStatement;
    TMDSourceSpan Span;
    // Index into Syntax of the enclosing statement that opened a block (a subgraph or fragment),
    // or -1 at top level.
    int Parent = -1;
    // FirstToken and TokenCount index Tokens; the range ends before the statement's line break.
    int FirstToken = 0;
    int TokenCount = 0;
};

enum TMDMermaidKind : std::uint8_t { mkFlowchart, mkSequence };
enum TMDFlowDirection : std::uint8_t { fdTB, fdBT, fdLR, fdRL };
enum TMDFlowShape : std::uint8_t {
    fsRectangle,
    fsRounded,
    fsStadium,
    fsDiamond,
    fsCircle,
    fsSubroutine,
    fsCylinder
};
enum TMDArrowHead : std::uint8_t { ahNone, ahTriangle, ahOpen, ahCross, ahAsync };
enum TMDSequenceEventKind : std::uint8_t {
    seMessage,
    seActivate,
    seDeactivate,
    seNote,
    seOpen,
    seBranch,
    seClose
};

// The explicitly given fields of a style.
enum TMDMermaidStyleField : std::uint8_t {
    // Bit flags that are OR-ed into TMDMermaidStyle::Fields, so several can be set at once.
    sfFill = 1,
    sfStroke = 2,
    sfText = 4,
    sfWidth = 8,
    sfDashed = 16
};

struct TMDMermaidStyle {
    // A default value counts as given only when its bit is set in Fields.
    std::uint8_t Fields = 0;
    std::uint32_t Fill = kThemeFill;
    std::uint32_t Stroke = kThemeBorder;
    std::uint32_t Text = kThemeText;
    float Width = 1.5f;
    bool Dashed = false;

    void Apply(const TMDMermaidStyle& other);
    bool Has(TMDMermaidStyleField field) const { return (Fields & field) != 0; }
};

struct TMDFlowNode {
    QString ID;
    QString LabelText;
    QString Classes;  // comma-separated, from ":::"
    TMDSourceSpan Span;
    TMDFlowShape Shape = fsRectangle;
    // Position in Nodes when the node was first met.
    int SourceOrder = 0;
    // Index into Groups of the innermost subgraph open at the node's first mention, or -1.
    int GroupIndex = -1;
    int GroupReference = -1;
    TMDMermaidStyle Style;
    TMDVisualRect Bounds;
    IMDVisualTextPtr Text;
};

struct TMDFlowGroup {
    QString ID;
    QString LabelText;
    QString Classes;
    TMDSourceSpan Span;
    // Index into Groups of the enclosing subgraph, or -1.
    int Parent = -1;
    TMDFlowDirection Direction = fdTB;
    // Set by a "direction" statement; otherwise Direction is inherited from the parent group or
    // the document.
    bool HasDirection = false;
    TMDMermaidStyle Style;
    TMDVisualRect Bounds;
    IMDVisualTextPtr Text;
};

struct TMDFlowEdge {
    QString FromID;
    QString ToID;
    QString LabelText;
    TMDSourceSpan Span;
    TMDArrowHead FromHead = ahNone;
    TMDArrowHead ToHead = ahNone;
    // 3.0 for arrows containing '=', else 1.5.
    float Width = 1.5f;
    bool Dashed = false;
    std::vector<TMDVisualPoint> Route;
    IMDVisualTextPtr Text;
    TMDVisualRect LabelBounds;
};

struct TMDSequenceParticipant {
    QString ID;
    QString LabelText;
    bool Actor = false;
    TMDSourceSpan Span;
    TMDVisualRect Bounds;
    IMDVisualTextPtr Text;
};

struct TMDSequenceEvent {
    TMDSequenceEventKind Kind = seMessage;
    TMDSourceSpan Span;
    // FromIndex and ToIndex index Participants; for a note they are its first and last
    // participant.
    int FromIndex = -1;
    int ToIndex = -1;
    // Index into Events of the enclosing open fragment, or -1; Depth counts the fragments open at
    // that point.
    int Parent = -1;
    int Depth = 0;
    // Autonumber value, or 0 when numbering is off.
    int Number = 0;
    std::vector<int> Participants;
    QString LabelText;
    QString Fragment;
    QString NotePosition;
    TMDArrowHead Head = ahNone;
    TMDArrowHead FromHead = ahNone;
    bool Dashed = false;
    // +1 activates the target, -1 deactivates the sender, 0 leaves both unchanged.
    int Activation = 0;
    TMDVisualRect Bounds;
    IMDVisualTextPtr Text;
};

class TMDMermaidDocument {
public:
    TMDMermaidKind Kind = mkFlowchart;
    QString Source;
    std::vector<TMDMermaidToken> Tokens;
    std::vector<TMDMermaidSyntaxNode> Syntax;
    std::vector<TMDSourceSpan> Comments;
    std::vector<std::unique_ptr<TMDFlowNode>> Nodes;
    std::vector<std::unique_ptr<TMDFlowGroup>> Groups;
    std::vector<std::unique_ptr<TMDFlowEdge>> Edges;
    std::vector<std::unique_ptr<TMDSequenceParticipant>> Participants;
    std::vector<std::unique_ptr<TMDSequenceEvent>> Events;
    // Classes is keyed by classDef name, NodeStyles by node ID from "style", and NodeClasses maps
    // a node ID to comma-joined class names.
    QHash<QString, TMDMermaidStyle> Classes;
    QHash<QString, TMDMermaidStyle> NodeStyles;
    QHash<QString, QString> NodeClasses;
    TMDFlowDirection Direction = fdTB;

    int NodeIndex(const QString& id) const;
    int GroupIndex(const QString& id) const;
    int ParticipantIndex(const QString& id) const;
    // Adds an id to the lookup of its list; the parser calls these.
    int AddNode(std::unique_ptr<TMDFlowNode> node);
    int AddGroup(std::unique_ptr<TMDFlowGroup> group);
    int AddParticipant(std::unique_ptr<TMDSequenceParticipant> participant);
    void ResolveStyles();
    // An estimate of the memory the document holds.
    std::int64_t EstimateBytes() const;

private:
    // ID-to-index lookups, filled by the Add methods.
    QHash<QString, int> FNodeIndex;
    QHash<QString, int> FGroupIndex;
    QHash<QString, int> FParticipantIndex;
};

// The model handed out with a result: owns its finished document.
class TMDMermaidModelSnapshot final : public IMDVisualModel {
public:
    // Takes sole ownership of the document; GetBytes returns FBytes rather than recomputing it.
    explicit TMDMermaidModelSnapshot(std::unique_ptr<TMDMermaidDocument> document);
    QString GetSource() const override { return FDocument->Source; }
    std::int64_t GetBytes() const override { return FBytes; }
    const TMDMermaidDocument& Document() const { return *FDocument; }

private:
    std::unique_ptr<TMDMermaidDocument> FDocument;
    std::int64_t FBytes;
};

}  // namespace quenlith

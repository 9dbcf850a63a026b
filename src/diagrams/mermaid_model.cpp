/*
 * Keeps the parsed flowchart and sequence model: owned node, group and participant vectors with
 * parallel id-to-index maps, per-item style resolution, and a memory estimate used by the
 * snapshot. Items are added through the Add methods, which fill both the vector and its map.
 * ResolveStyles then reads those maps and the class tables to fill each node's and group's
 * effective style.
 */
#include "diagrams/mermaid_model.h"

namespace quenlith {

// Copies only the fields flagged in other's mask, so a later Apply overrides just what it sets,
// and the flags accumulate by OR.
void TMDMermaidStyle::Apply(const TMDMermaidStyle& other) {
    if (other.Has(sfFill)) Fill = other.Fill;
    if (other.Has(sfStroke)) Stroke = other.Stroke;
    if (other.Has(sfText)) Text = other.Text;
    if (other.Has(sfWidth)) Width = other.Width;
    if (other.Has(sfDashed)) Dashed = other.Dashed;
    Fields |= other.Fields;
}

// Each lookup returns -1 for an unknown id.
int TMDMermaidDocument::NodeIndex(const QString& id) const { return FNodeIndex.value(id, -1); }
int TMDMermaidDocument::GroupIndex(const QString& id) const { return FGroupIndex.value(id, -1); }
int TMDMermaidDocument::ParticipantIndex(const QString& id) const { return FParticipantIndex.value(id, -1); }

// The new index is the vector size before the push, so map entry and vector slot always agree.
int TMDMermaidDocument::AddNode(std::unique_ptr<TMDFlowNode> node) {
    const int index = static_cast<int>(Nodes.size());
    FNodeIndex.insert(node->ID, index);
    Nodes.push_back(std::move(node));
    return index;
}

int TMDMermaidDocument::AddGroup(std::unique_ptr<TMDFlowGroup> group) {
    const int index = static_cast<int>(Groups.size());
    FGroupIndex.insert(group->ID, index);
    Groups.push_back(std::move(group));
    return index;
}

int TMDMermaidDocument::AddParticipant(std::unique_ptr<TMDSequenceParticipant> participant) {
    const int index = static_cast<int>(Participants.size());
    FParticipantIndex.insert(participant->ID, index);
    Participants.push_back(std::move(participant));
    return index;
}

namespace {

// Precedence, lowest first: the "default" class, the item's own classes, classes assigned by id,
// then the id's direct style. A fill set by a class and not by the direct style therefore
// survives.
TMDMermaidStyle ResolveOne(const TMDMermaidDocument& doc, const QString& id, const QString& ownClasses) {
    TMDMermaidStyle style;
    const auto def = doc.Classes.constFind(QStringLiteral("default"));
    if (def != doc.Classes.constEnd()) style.Apply(*def);
    QStringList names = ownClasses.split(u',', Qt::SkipEmptyParts);
    names += doc.NodeClasses.value(id).split(u',', Qt::SkipEmptyParts);
    for (const QString& raw : names) {
        const auto cls = doc.Classes.constFind(raw.trimmed());
        if (cls != doc.Classes.constEnd()) style.Apply(*cls);
    }
    const auto own = doc.NodeStyles.constFind(id);
    if (own != doc.NodeStyles.constEnd()) style.Apply(*own);
    return style;
}

}  // namespace

void TMDMermaidDocument::ResolveStyles() {
    for (auto& node : Nodes) {
        // Links a node to the group whose ID equals its own, or -1 when there is none.
        node->GroupReference = GroupIndex(node->ID);
        node->Style = ResolveOne(*this, node->ID, node->Classes);
    }
    for (auto& group : Groups) group->Style = ResolveOne(*this, group->ID, group->Classes);
}

// Rough estimate counting 2 bytes per UTF-16 character plus fixed per-item overheads; a node "A"
// labelled "Start" with no classes or text adds 160 + 2*(1+5) = 172.
std::int64_t TMDMermaidDocument::EstimateBytes() const {
    std::int64_t bytes = 256 + 2 * static_cast<std::int64_t>(Source.size());
    for (const auto& t : Tokens) bytes += 48 + 2 * t.Value.size();
    bytes += 32 * static_cast<std::int64_t>(Syntax.size() + Comments.size());
    auto text = [](const IMDVisualTextPtr& t) { return t ? t->GetBytes() : 0; };
    for (const auto& n : Nodes) bytes += 160 + 2 * (n->ID.size() + n->LabelText.size() + n->Classes.size()) + text(n->Text);
    for (const auto& g : Groups) bytes += 160 + 2 * (g->ID.size() + g->LabelText.size()) + text(g->Text);
    for (const auto& e : Edges)
        bytes += 160 + 2 * (e->FromID.size() + e->ToID.size() + e->LabelText.size()) +
                 8 * static_cast<std::int64_t>(e->Route.size()) + text(e->Text);
    for (const auto& p : Participants) bytes += 120 + 2 * (p->ID.size() + p->LabelText.size()) + text(p->Text);
    for (const auto& e : Events)
        bytes += 200 + 2 * (e->LabelText.size() + e->Fragment.size()) + 4 * static_cast<std::int64_t>(e->Participants.size()) +
                 text(e->Text);
    return bytes;
}

// Dereferences document, so it must be non-null, and FDocument must be declared before FBytes to
// be initialised first.
TMDMermaidModelSnapshot::TMDMermaidModelSnapshot(std::unique_ptr<TMDMermaidDocument> document)
    : FDocument(std::move(document)), FBytes(FDocument->EstimateBytes()) {}

}  // namespace quenlith

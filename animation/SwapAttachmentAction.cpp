/*
 * Two actions of the same build: one swaps the geometry of a mesh node, the other its material.
 * Each registers the node as driven and the replacement as read, remembers on Start what the node
 * carried, and gives it back once on Restore. They differ over null. A node may properly have no
 * material, so the second action keeps a flag for that case and also applies a null replacement,
 * while the first ignores one.
 */
#include "animation/SwapAttachmentAction.h"

#include "animation/ActionRecordFields.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/VertexGeometry.h"
#include "core/BinaryStream.h"

namespace kestrane {

namespace {

// Null stands for an object that cannot be in the lists; callers pass it on unchecked.
LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object)
                                                                   : nullptr;
}

// The saved object's link record: the whole object, a reference of the
// expected class.
ResultCode readSavedLink(BinaryStreamReader& reader, ObjectRefTable& table, ClassCode kind,
                         ObjectLink* out) {
  // Reading into a local keeps the caller's link intact when the read fails. An object of another
  // class leaves the result empty and still answers kOk, so the rest of the record can be read.
  ObjectLink link;
  const ResultCode result = link.Read(reader, table);
  if (Failed(result)) return result;
  ObjectBase* object = link.target();
  out->Release();
  if (object != nullptr && object->IsKindOf(kind)) out->SetTarget(object);
  return kOk;
}

}  // namespace

// --- SwapAttachmentAction --------------------------------------------------------------

SwapAttachmentAction::SwapAttachmentAction() = default;

SwapAttachmentAction::~SwapAttachmentAction() { SwapAttachmentAction::Detach(); }

bool SwapAttachmentAction::IsKindOf(ClassCode code) const {
  return code == kClassSwapAttachmentAction || ActionBase::IsKindOf(code);
}

MeshNode* SwapAttachmentAction::target() const { return static_cast<MeshNode*>(mTarget.target()); }

// Null when no replacement is set. The cast holds because setTargets takes only this type and
// ReadLinks asks for its class.
VertexGeometry* SwapAttachmentAction::newGeometry() const {
  return static_cast<VertexGeometry*>(mNew.target());
}

// Has to be called while both links still name the old objects, so setTargets and Detach call it
// first.
void SwapAttachmentAction::leaveLists() {
  RemoveDrivenObject(asLinked(mTarget.target()));
  RemoveReadObject(asLinked(mNew.target()));
}

// Leave, relink, join: in any other order the action would stay listed with the old pair or fail
// to be listed with the new one.
void SwapAttachmentAction::setTargets(MeshNode* node, VertexGeometry* geometry) {
  leaveLists();
  mTarget.SetTarget(node);
  mNew.SetTarget(geometry);
  AddDrivenObject(asLinked(mTarget.target()));
  AddReadObject(asLinked(mNew.target()));
}

void SwapAttachmentAction::Detach() {
  leaveLists();
  mTarget.Release();
  mNew.Release();
  mSaved.Release();
  ActionBase::Detach();
}

ResultCode SwapAttachmentAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  (void)writeOptionalRef(writer, *table, mTarget.target());
  ResultCode result = writeOptionalRef(writer, *table, mNew.target());
  if (Failed(result) || !streamsSavedState(writer)) return result;
  // Written even when nothing is saved, because the reader expects this flag before it decides
  // whether a link follows.
  result = writer.WriteBool(mSaved.isBound());
  if (Failed(result) || !mSaved.isBound()) return result;
  return mSaved.Write(writer, *table);
}

ResultCode SwapAttachmentAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* node = nullptr;
  ObjectBase* geometry = nullptr;
  ResultCode result = readOptionalRef(reader, *table, kClassMeshNode, &node);
  if (Failed(result)) return result;
  result = readOptionalRef(reader, *table, kClassVertexGeometry, &geometry);
  if (Failed(result)) return result;
  // Everything is gathered in locals and applied at the end, so a failed read keeps the current
  // targets, list entries and saved geometry.
  ObjectLink saved;
  if (streamsSavedState(reader)) {
    bool hasSaved = false;
    result = reader.ReadBool(&hasSaved);
    if (Failed(result)) return result;
    if (hasSaved) {
      result = readSavedLink(reader, *table, kClassVertexGeometry, &saved);
      if (Failed(result)) return result;
    }
  }
  setTargets(static_cast<MeshNode*>(node), static_cast<VertexGeometry*>(geometry));
  // Also runs when the stream held no saved state. The empty link then replaces whatever an
  // earlier run had saved.
  mSaved.Assign(saved);
  return kOk;
}

void SwapAttachmentAction::Start(float) {
  MeshNode* node = target();
  if (node == nullptr) return;
  // A second start keeps what the first one replaced.
  if (!mSaved.isBound() && node->geometry() != nullptr) mSaved.SetTarget(node->geometry());
  VertexGeometry* geometry = newGeometry();
  // A missing replacement leaves the node's geometry in place, and one that is already there is
  // not set again.
  if (geometry != nullptr && geometry != node->geometry()) node->SetGeometry(geometry);
}

void SwapAttachmentAction::Restore() {
  MeshNode* node = target();
  if (node == nullptr || !mSaved.isBound()) return;
  // The pointer is taken before Release empties the link. With the link empty, the next Start
  // saves afresh and a second Restore does nothing.
  auto* geometry = static_cast<VertexGeometry*>(mSaved.target());
  mSaved.Release();
  node->SetGeometry(geometry);
}

// --- SwapAppearanceAction --------------------------------------------------------------

SwapAppearanceAction::SwapAppearanceAction() = default;

SwapAppearanceAction::~SwapAppearanceAction() { SwapAppearanceAction::Detach(); }

bool SwapAppearanceAction::IsKindOf(ClassCode code) const {
  return code == kClassSwapAppearanceAction || ActionBase::IsKindOf(code);
}

MeshNode* SwapAppearanceAction::target() const { return static_cast<MeshNode*>(mTarget.target()); }

Material* SwapAppearanceAction::newMaterial() const { return static_cast<Material*>(mNew.target()); }

void SwapAppearanceAction::leaveLists() {
  RemoveDrivenObject(asLinked(mTarget.target()));
  RemoveReadObject(asLinked(mNew.target()));
}

// Same order as for the geometry swap: the lists are left through the old links and joined through
// the new ones.
void SwapAppearanceAction::setTargets(MeshNode* node, Material* material) {
  leaveLists();
  mTarget.SetTarget(node);
  mNew.SetTarget(material);
  AddDrivenObject(asLinked(mTarget.target()));
  AddReadObject(asLinked(mNew.target()));
}

void SwapAppearanceAction::Detach() {
  leaveLists();
  mTarget.Release();
  mNew.Release();
  mSaved.Release();
  // Goes together with the saved link. Left set, it would stop the next Start from saving and make
  // Restore strip the material.
  mHadNone = false;
  ActionBase::Detach();
}

ResultCode SwapAppearanceAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  (void)writeOptionalRef(writer, *table, mTarget.target());
  ResultCode result = writeOptionalRef(writer, *table, mNew.target());
  if (Failed(result) || !streamsSavedState(writer)) return result;
  // The saved state has three forms: a lone true when the node had no material, false and false
  // when nothing is saved, and false, true and the link when a material is. ReadLinks has to
  // follow the same branches.
  result = writer.WriteBool(mHadNone);
  if (Failed(result) || mHadNone) return result;
  result = writer.WriteBool(mSaved.isBound());
  if (Failed(result) || !mSaved.isBound()) return result;
  return mSaved.Write(writer, *table);
}

ResultCode SwapAppearanceAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* node = nullptr;
  ObjectBase* material = nullptr;
  ResultCode result = readOptionalRef(reader, *table, kClassMeshNode, &node);
  if (Failed(result)) return result;
  result = readOptionalRef(reader, *table, kClassMaterial, &material);
  if (Failed(result)) return result;
  bool hadNone = false;
  ObjectLink saved;
  if (streamsSavedState(reader)) {
    result = reader.ReadBool(&hadNone);
    if (Failed(result)) return result;
    // The second flag exists in the stream only when the first is false. Reading it regardless
    // would consume data that belongs to whatever comes next.
    if (!hadNone) {
      bool hasSaved = false;
      result = reader.ReadBool(&hasSaved);
      if (Failed(result)) return result;
      if (hasSaved) {
        result = readSavedLink(reader, *table, kClassMaterial, &saved);
        if (Failed(result)) return result;
      }
    }
  }
  setTargets(static_cast<MeshNode*>(node), static_cast<Material*>(material));
  // The flag and the link are set as a pair, and at most one of them says that there is something
  // to restore.
  mHadNone = hadNone;
  mSaved.Assign(saved);
  return kOk;
}

void SwapAppearanceAction::Start(float) {
  MeshNode* node = target();
  if (node == nullptr) return;
  // A second start keeps what the first one replaced.
  if (!mSaved.isBound() && !mHadNone) {
    // With material A on the node and B as the replacement, the first Start saves A and sets B, a
    // second one saves nothing, and Restore sets A again.
    if (node->material() != nullptr) {
      mSaved.SetTarget(node->material());
    } else {
      // An unbound link alone could mean either that nothing has started or that the node had no
      // material; this flag tells the two apart.
      mHadNone = true;
    }
  }
  Material* material = newMaterial();
  // A null replacement is applied like any other, so an action without a material takes the node's
  // material away.
  if (material != node->material()) node->SetMaterial(material, false);
}

void SwapAppearanceAction::Restore() {
  MeshNode* node = target();
  if (node == nullptr) return;
  // Tested first, because in this case the link is unbound and the branch below would leave the
  // new material on. Either branch clears its own mark, so the next Start saves again.
  if (mHadNone) {
    node->SetMaterial(nullptr, false);
    mHadNone = false;
  } else if (mSaved.isBound()) {
    auto* material = static_cast<Material*>(mSaved.target());
    mSaved.Release();
    node->SetMaterial(material, false);
  }
}

}  // namespace kestrane

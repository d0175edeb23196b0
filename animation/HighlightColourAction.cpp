/*
 * Start swaps a linked material's main colour for the highlight and Stop puts the saved one back,
 * with mSaved telling whether a colour is being held.
 */
#include "animation/HighlightColourAction.h"

#include "scene/Material.h"

namespace kestrane {

HighlightColourAction::HighlightColourAction() = default;

HighlightColourAction::~HighlightColourAction() { HighlightColourAction::Detach(); }

bool HighlightColourAction::IsKindOf(ClassCode code) const {
  return code == kClassHighlightColourAction || ActionBase::IsKindOf(code);
}

Material* HighlightColourAction::material() const { return static_cast<Material*>(mMaterial.target()); }

void HighlightColourAction::setMaterial(Material* material) {
  // This has to come before SetTarget, after which material() already returns the new one.
  RemoveDrivenObject(this->material());
  mMaterial.SetTarget(material);
  mSaved = false;
  AddDrivenObject(material);
}

void HighlightColourAction::Detach() {
  RemoveDrivenObject(material());
  mMaterial.Release();
  mSaved = false;
  ActionBase::Detach();
}

void HighlightColourAction::Start(float) {
  Material* target = material();
  if (target == nullptr) return;
  // A second Start would otherwise read the highlight itself back as the colour to restore.
  if (!mSaved) {
    mSavedColour = target->GetMainColor();
    mSaved = true;
  }
  (void)target->SetMainColor(mHighlight);
}

void HighlightColourAction::Stop() {
  Material* target = material();
  if (target == nullptr) return;
  (void)target->SetMainColor(mSavedColour);
  mSaved = false;
}

}  // namespace kestrane

// WorldBlockLoader: the block loader that puts a stream's blocks into the
// world. A universe block is loaded by the download mode (Replace, Merge,
// substitution, MergeAndConnect, for a listener) through the universe's
// ObjectTable; any other block is an object-data block carrying
// a later part of resources that are already loaded, found by their
// ObjectRef in the current section's resource list (directly for Replace,
// through the download's maps otherwise). After a substitution download the
// new resources take the place of the older ones that bear their names.
// It keeps one download's state, so each download gets its own loader.
#pragma once

#include "format/Limits.h"
#include "format/StreamLoader.h"
#include "core/IntArray.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {

class ObjectBase;
class PointerArray;
class RegistrySection;

// Texts of the substitution messages.
inline constexpr const char* kSubstitutionTitle =
    "Kestrane 3D Viewer - Download Reaction [Substitution Mode]";
inline constexpr const char* kSubstitutionClashText =
    " in the downloaded stream has the same name as a different type of element in the current "
    "world.&&Please verify names or change the reaction mode, then try again.";
inline constexpr const char* kSubstitutionMoreClashesText =
    " other element(s) in the downloaded stream have the same name as different types of "
    "elements in the current world.&&Please verify names or change the reaction mode, then try "
    "again.";
inline constexpr const char* kSubstitutionNoMatchText =
    "Element names in the downloaded stream\ndo not match any names in the current world.\n"
    "Please verify names or change the reaction mode, then try again.";

class WorldBlockLoader final : public BlockLoader {
 public:
  // The smallest object-data entry: a reference and a record length, or a
  // reference and a part record's two tags.
  static constexpr std::int64_t kMinDataEntryBytes = 8;

  WorldBlockLoader() = default;
  ~WorldBlockLoader() override = default;
  WorldBlockLoader(const WorldBlockLoader&) = delete;
  WorldBlockLoader& operator=(const WorldBlockLoader&) = delete;

  // --- the stream loader's seam ----------------------------------------------------------

  // Takes the header's download mode and caps, then LoadBlockContent.
  [[nodiscard]] ResultCode loadBlockContent(StreamHeader& header, BinaryStreamReader& reader,
                                            int kind, Universe* universe,
                                            DownloadListener* listener) override;
  // The engine clock resets its frame statistics and restarts its timer.
  void restartFrameClock(Universe& universe) override;

  // --- block loading ---------------------------------------------------------------------

  // Kind 1: the base count is taken from the current section, then the
  // universe block is loaded by the download mode: 0 Replace (then the
  // table is cleared unless the universe keeps shared lists), 1 Merge, 2
  // substitution (then SubstituteByName over the current section, whose
  // answer does not change the result), 3 MergeAndConnect, 4 the load for
  // the listener; an unknown mode does nothing and answers kOk. The
  // merge-type loads fill the index map, and the base count is brought in
  // line with where their resources ended up. Any other kind: the
  // object-data block of that part. Answers kOk or the first negative result.
  [[nodiscard]] ResultCode LoadBlockContent(BinaryStreamReader& reader, int kind,
                                            Universe* universe, DownloadListener* listener);
  // Per entry: the reference, from streams newer than 1.5.115 the record
  // length, and the part record, read into the resource it names. An entry
  // whose resource is not found, or that declines the part, is passed over
  // by its length; without lengths either fails the block with kFailed, as
  // does an entry naming an object that is no resource. A record that does
  // not end where its length says answers kReadFailed. When every entry
  // loaded or was passed over: kOk.
  [[nodiscard]] ResultCode LoadObjectDataBlock(BinaryStreamReader& reader, int part,
                                               Universe* universe);
  // Download modes 1, 3 and 4: category 3 only; the index map gives the
  // position among the resources this download appended to the current
  // section (after the base count). Null when any step leads nowhere.
  [[nodiscard]] ObjectBase* FindMergedResource(std::uint32_t ref, Universe* universe) const;
  // Download mode 2: the index map, then the substitution map, gives the
  // position in the current section's resource list. Null when any step
  // leads nowhere.
  [[nodiscard]] ObjectBase* FindSubstitutedResource(std::uint32_t ref, Universe* universe) const;
  // After a substitution download: every resource appended after the base
  // count that keeps a non-empty name takes the place of each older resource
  // of the same name (same class: the old one's SubstituteFrom; both shapes:
  // the shape-level substitution); other same-named pairs are clashes,
  // reported in information messages while a shared-list universe exists.
  // Rebuilds the substitution map; true when at least one name matched.
  bool SubstituteByName(Universe* universe, RegistrySection* root);

  // --- per-download state ----------------------------------------------------------------

  [[nodiscard]] int baseCount() const { return mBaseCount; }
  void setBaseCount(int count) { mBaseCount = count; }
  // For each resource index of the stream, its position among the resources
  // that the download appended (negative: none). The merge-type loads fill it.
  [[nodiscard]] IntArray& indexMap() { return mIndexMap; }
  [[nodiscard]] const std::vector<int>& substitutionMap() const { return mSubstitutionMap; }
  [[nodiscard]] int downloadMode() const { return mDownloadMode; }
  void setDownloadMode(int mode) { mDownloadMode = mode; }
  void setLimits(const Limits& limits) { mLimits = limits; }

 private:
  // The resource list that the base count and every lookup use: the current
  // section's, so that the two always agree.
  [[nodiscard]] static PointerArray* resourceList(Universe* universe);
  [[nodiscard]] ObjectBase* findResource(std::uint32_t ref, Universe* universe) const;
  // After a merge-type load: base count := the resources now listed minus
  // those the index map says the download appended.
  void rebaseMergedResources(Universe* universe);
  void showMessage(Universe* universe, const std::string& text) const;

  int mDownloadMode = 0;
  std::uint64_t mInputBytes = 0;  // 0: the block's own size
  int mBaseCount = 0;
  IntArray mIndexMap;
  std::vector<int> mSubstitutionMap;
  Limits mLimits;
};

}  // namespace kestrane

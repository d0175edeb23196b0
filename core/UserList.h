// UserList: companion interface of visual items, attributes and resources,
// listing the objects that hold them (the groups that contain a node, the
// nodes that use a material or a geometry). The holders are not owned; each
// holder adds and removes itself. Indexes out of range answer kFailed.
#pragma once

#include "core/PointerArray.h"
#include "core/ResultCode.h"

namespace kestrane {

class ObjectBase;

class UserList {
 public:
  UserList() = default;
  UserList(const UserList&) = delete;
  UserList& operator=(const UserList&) = delete;
  virtual ~UserList() = default;

  // Appends the holder; *outIndex (when given) receives its index.
  virtual ResultCode AddUser(ObjectBase* holder, int* outIndex) {
    if (!mUsers.append(holder)) return kFailed;
    if (outIndex != nullptr) *outIndex = mUsers.count() - 1;
    return kOk;
  }
  // Inserts at 0..count.
  virtual ResultCode InsertUserAt(ObjectBase* holder, int index) {
    if (index < 0 || index > mUsers.count()) return kFailed;
    return mUsers.insertAt(index, holder) ? kOk : kFailed;
  }
  virtual ResultCode SetUserAt(int index, ObjectBase* holder) {
    if (index < 0 || index >= mUsers.count()) return kFailed;
    mUsers.set(index, holder);
    return kOk;
  }
  virtual ResultCode RemoveUserAt(int index) {
    if (index < 0 || index >= mUsers.count()) return kFailed;
    mUsers.RemoveAt(index);
    return kOk;
  }

  [[nodiscard]] int userCount() const { return mUsers.count(); }
  // The holder at the index; null out of range.
  [[nodiscard]] ObjectBase* userAt(int index) const {
    if (index < 0 || index >= mUsers.count()) return nullptr;
    return mUsers.getAs<ObjectBase>(index);
  }
  [[nodiscard]] int findUser(const ObjectBase* holder) const { return mUsers.Find(holder); }

 private:
  PointerArray mUsers;
};

}  // namespace kestrane

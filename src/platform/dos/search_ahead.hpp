// Searches made ahead: a walk that knows the folders it will search next names them, worker
// threads list them while it works on the ones before, and Find First takes each listing when
// it comes to that folder. Only volumes that can be listed from several threads at once (host
// folders) are searched ahead; a listing made ahead is exactly the one Find First would make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/volume.hpp"

namespace lablet {

// What a search of one folder finds: the matching entries in order, or the error that ended it
// and whether that error is also the pending I/O code.
// A folder read in part gives the entries read before the fault along with it.
struct FolderSearch {
  int Rc = 0;
  bool NoteRc = false;
  std::vector<VolumeEntry> Found;
  int FailureCode = 0;  // the failure noted while searching ahead, for the Find First that takes it
  std::string FailureCause;
};

// The search itself (dos.cpp), and the same on a worker thread, with the failure it noted.
FolderSearch SearchFolder(Volume& volume, const PathParts& dir, const std::string& mask, uint8_t attr_mask);
FolderSearch SearchFolderAhead(Volume& volume, const PathParts& dir, const std::string& mask, uint8_t attr_mask);

// Queues the search of `dir` for `key`; does nothing where no other processor is at hand.
void QueueSearchAhead(std::string key, std::shared_ptr<Volume> volume, PathParts dir, std::string mask,
                      uint8_t attr_mask);
// The result queued under key, waiting for it if it is under way; false when none was queued.
bool TakeSearchAhead(const std::string& key, FolderSearch& result);
// Forgets every search not yet taken, once those under way have finished.
void DropSearchesAhead();

}  // namespace lablet

// What an install will do, worked out before anything is written: the pack's map entries
// and the file each goes to (names of any case that exist are used as they are), and the
// lines that say what it changes beyond adding maps.
#pragma once

#include "install/InstallObserver.h"
#include "install/PackRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TAbArchive;
class TPackStore;

// One map entry of the pack and the file it goes to.
struct TPlannedMap {
    int32_t index;
    TMapFolder folder;
    std::string entryName;
    bool encrypted;
    std::string fileName;      // on disk, in its folder
    std::string folderName;    // of data or worlds, as on disk
    std::string relative;      // below the Data folder
    uint64_t size = 0;         // uncompressed, as the pack says
    bool exists = false;       // a file of that name is there before the install
    std::string entryFileName; // as the entry names it
};

// The pack's maps: every *.txt entry, then every *.dat one. Entries named like maps that
// are none (a folder, a link, a device, a name that would leave its folder) are left out,
// each with a line in skipped.
std::vector<TPlannedMap> PlanMaps(TAbArchive& archive, std::vector<std::string>& skipped);

// The data and worlds folders of a Data folder: their names as on disk, or the ones to make.
struct TMapFolders {
    std::string dataName = "data";
    std::string worldsName = "worlds";
    bool dataMissing = false;
    bool worldsMissing = false;
    const std::string& NameOf(TMapFolder folder) const {
        return folder == TMapFolder::Data ? dataName : worldsName;
    }
    bool Missing(TMapFolder folder) const {
        return folder == TMapFolder::Data ? dataMissing : worldsMissing;
    }
};

// Fills in each map's file below dataFolder (a host path): an existing name of any case
// is taken; entries that meet at one file go to the first one's, each such meeting said
// in sameTarget.
TMapFolders ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder,
                          std::vector<std::string>& sameTarget);

// What installing the plan of pack changes beyond adding maps, said before it is written:
// the update of the installed version (earlier), and every file it replaces with its owner.
std::vector<std::string> ChangeLines(const TPackStore& store, const std::vector<TPlannedMap>& plan,
                                     const std::optional<TPackRecord>& earlier,
                                     const std::string& pack);

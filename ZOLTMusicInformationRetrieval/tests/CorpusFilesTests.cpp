#include <gtest/gtest.h>

#include "ZOLTMusicInformationRetrieval/tools/CorpusFiles.h"

// The corpus tools' result folders: the song's identifier the scorer reads is the
// file's stem; two recordings of one song in two formats keep theirs apart.
TEST(CorpusFiles, ResultFoldersAreTheStemsUnlessTwoFilesShareOne) {
    const struct {
        std::vector<std::filesystem::path> files;
        std::vector<std::string> folders;
    } cases[] = {
        {{"in/a.wav", "in/b.mp3"}, {"a", "b"}},
        {{"in/song.flac", "in/song.mp3", "in/other.wav"}, {"song.flac", "song.mp3", "other"}},
        {{"in/Song.wav", "in/song.wav"}, {"Song", "song"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ZOLTMIR::CorpusFiles::resultFolderNames(c.files), c.folders);
}

/*
 * Checks which file names can be opened, how paths and file URLs convert, and what verdict a
 * dragged song gets. Verdicts are reached from a plain path, from a pasteboard with file URLs, and
 * from track metadata that a music library puts on the pasteboard. Each verdict carries a failure
 * reason, possibly a path, and whether it is conclusive; a refusal also has an error with a title
 * for the user.
 */
#include <gtest/gtest.h>

#include "SongDragValidator.h"
#include "TeskSupportedFiles.h"
#include "Tesk/Document/TeskDocument.h"

namespace {

using Platform::PropertyList;

// Builds the metadata bytes a music library would supply: an XML property list whose "Tracks"
// dictionary holds the given track under the keys "100", "101" and so on. With copies above 1 the
// same track appears under several keys, which makes a drag of several songs.
std::vector<std::uint8_t> trackMetadata(PropertyList::Dictionary track, int copies = 1) {
    PropertyList::Dictionary tracks;
    for (int i = 0; i < copies; ++i) tracks[std::to_string(100 + i)] = PropertyList(track);
    PropertyList::Dictionary root{{"Tracks", PropertyList(tracks)}};
    return PropertyList(root).dataWithFormat(Platform::PropertyListFormat::XML).value();
}

TEST(SupportedFiles, ExtensionsCompareInLowerCase) {
    struct Case {
        const char* name;
        bool canOpen;
        bool document;
    };
    // The extension comes from the last path component, so the dot in "dir.d/song" does not count.
    // The document types can be opened as well, which is why no row has false followed by true.
    const Case cases[] = {
        {"song.mp3", true, false},   {"song.MP3", true, false}, {"song.Mp3", true, false},
        {"song", false, false},      {"song.m4p", false, false}, {"x.teskbundle", true, true},
        {"x.tesk", true, true},      {"x.wav", true, false},     {"x.WAVE", true, false},
        {"x.flac", true, false},     {"x.pdf", false, false},    {"dir.d/song", false, false},
        // One list with the document types: the player reads MPEG-4 audio under either name.
        {"x.mp4", true, false},      {"x.M4R", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TeskSupportedFiles::canOpenFile(c.name), c.canOpen) << c.name;
        EXPECT_EQ(TeskSupportedFiles::isTeskDocument(c.name), c.document) << c.name;
    }
    // The list's order is part of the check: a document type comes first and "flac" last.
    EXPECT_EQ(TeskSupportedFiles::supportedAudioFileExtensions().front(), "teskbundle");
    EXPECT_EQ(TeskSupportedFiles::supportedAudioFileExtensions().back(), "flac");
}

TEST(SupportedFiles, FileURLsRoundTrip) {
    // The name holds characters that cannot stand bare in a URL: a space, a non-ASCII letter, '#',
    // which would begin a fragment, and '%', which would begin an escape.
    std::filesystem::path path = "/home/ann/My Songs/Ça va #1%.mp3";
    std::string url = TeskSupportedFiles::fileURLFromPath(path);
    EXPECT_EQ(url.find(' '), std::string::npos);
    EXPECT_EQ(TeskSupportedFiles::pathFromFileURL(url), path);
    // An empty host and "localhost" both mean this machine; another host or scheme gives no path.
    EXPECT_EQ(TeskSupportedFiles::pathFromFileURL("file://localhost/tmp/a.mp3"), std::filesystem::path("/tmp/a.mp3"));
    EXPECT_EQ(TeskSupportedFiles::pathFromFileURL("https://example.org/a.mp3"), std::nullopt);
    EXPECT_EQ(TeskSupportedFiles::pathFromFileURL("file://otherhost/a.mp3"), std::nullopt);
    // An escape cut short is refused, not passed through as text.
    EXPECT_EQ(TeskSupportedFiles::pathFromFileURL("file:///a%2"), std::nullopt);
    // A decoded zero byte would end the path early in system calls that take C strings.
    EXPECT_EQ(TeskSupportedFiles::pathFromFileURL("file:///a%00b"), std::nullopt);
}

TEST(SongDragValidator, FilesGetTheirVerdicts) {
    struct Case {
        const char* file;
        std::optional<SongDragFailureReason> reason;
        const char* title;
    };
    // A null title marks the rows that are accepted and must have no error. "/m/folder/" ends in a
    // slash, so it has no extension and is refused like a file without one.
    const Case cases[] = {
        {"/m/song.mp3", std::nullopt, nullptr},
        {"/m/song.M4P", SongDragFailureReason::protected_, "This song is copy-protected"},
        {"/m/paper.pdf", SongDragFailureReason::unsupportedFile, "Unsupported file type"},
        {"/m/noextension", SongDragFailureReason::unsupportedFile, "Unsupported file type"},
        {"/m/folder/", SongDragFailureReason::unsupportedFile, "Unsupported file type"},
        {"/m/song.teskbundle", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        auto result = SongDragValidator::validateWithFileURL(c.file);
        EXPECT_EQ(result.failureReason(), c.reason) << c.file;
        // The path stays in the result when the file is refused, and a plain path always gives a
        // conclusive verdict in these rows.
        EXPECT_EQ(result.url(), std::filesystem::path(c.file));
        EXPECT_TRUE(result.conclusive());
        if (c.title) {
            auto error = result.error();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, "com.quorvane.tesk");
            EXPECT_EQ(error->code, -1);
            EXPECT_EQ(error->localizedDescription, c.title);
            EXPECT_FALSE(error->recoverySuggestion.empty());
        } else {
            EXPECT_FALSE(result.error());
        }
    }
}

TEST(SongDragValidator, PasteboardsAndMusicLibraryTracks) {
    DragPasteboard files;
    files.hasFileURLType = true;
    files.fileURLs = {"/m/song.wav"};
    EXPECT_TRUE(SongDragValidator::validateWithPasteboard(files, SongDragValidator::copyOperation).isAccepted());
    // A source that allows only moving gives nothing to open.
    auto moveOnly = SongDragValidator::validateWithPasteboard(files, 16);
    EXPECT_EQ(moveOnly.failureReason(), SongDragFailureReason::other);
    EXPECT_FALSE(moveOnly.conclusive());
    EXPECT_EQ(moveOnly.error()->localizedDescription, "Nothing to open");

    DragPasteboard remote;
    // The location alone would pass, since m4a can be opened; the track type is what turns this
    // into a refusal.
    remote.dataByType["com.apple.music.metadata"] =
        trackMetadata({{"Track Type", PropertyList("Remote")}, {"Location", PropertyList("file:///m/a.m4a")}});
    auto cloud = SongDragValidator::validateWithPasteboard(remote, 1);
    EXPECT_EQ(cloud.failureReason(), SongDragFailureReason::remote);
    EXPECT_EQ(cloud.error()->localizedDescription, "Download this song first");

    // The iTunes type wins over the Music type.
    remote.dataByType["com.apple.itunes.metadata"] =
        trackMetadata({{"Protected", PropertyList(true)}, {"Location", PropertyList("file:///m/b%20c.m4a")}});
    // The Music entry with its Remote track is still on the pasteboard, so protected_ can come
    // only from the iTunes entry. The path below also shows "%20" decoded to a space.
    auto protectedTrack = SongDragValidator::validateWithPasteboard(remote, 1);
    EXPECT_EQ(protectedTrack.failureReason(), SongDragFailureReason::protected_);
    EXPECT_EQ(protectedTrack.url(), std::filesystem::path("/m/b c.m4a"));

    DragPasteboard twoTracks;
    // Both tracks are the same openable mp3, so the refusal is about their number.
    twoTracks.dataByType["com.apple.itunes.metadata"] = trackMetadata({{"Location", PropertyList("file:///a.mp3")}}, 2);
    EXPECT_EQ(SongDragValidator::validateWithPasteboard(twoTracks, 1).failureReason(), SongDragFailureReason::other);

    // A track without a location is accepted for now, but with no path and no conclusive verdict,
    // so callers must check url() before using it.
    auto noLocation = SongDragValidator::resultFromMusicMetadataData(trackMetadata({{"Name", PropertyList("x")}}));
    ASSERT_TRUE(noLocation);
    EXPECT_TRUE(noLocation->isAccepted());
    EXPECT_FALSE(noLocation->url());
    EXPECT_FALSE(noLocation->conclusive());

    // A track's location gets the file-type check a dropped file gets.
    struct Track {
        const char* location;
        std::optional<SongDragFailureReason> reason;
    };
    for (const Track& t : {Track{"file:///m/notes.pdf", SongDragFailureReason::unsupportedFile},
                           Track{"file:///m/old.m4p", SongDragFailureReason::protected_},
                           Track{"file:///m/script.sh", SongDragFailureReason::unsupportedFile},
                           Track{"file:///m/song.m4a", std::nullopt}}) {
        DragPasteboard library;
        library.dataByType["com.apple.music.metadata"] = trackMetadata({{"Location", PropertyList(t.location)}});
        auto verdict = SongDragValidator::validateWithPasteboard(library, 1);
        EXPECT_EQ(verdict.failureReason(), t.reason) << t.location;
        EXPECT_TRUE(verdict.conclusive()) << t.location;
    }
    // Ties two lists together: an extension added to the document's audio types must also pass the
    // check for opening files, or a song could be supported in one place and refused in the other.
    for (const auto& extension : TeskDocument::audioFileExtensions()) {
        EXPECT_TRUE(TeskSupportedFiles::canOpenFile("song." + extension)) << extension;
        EXPECT_TRUE(TeskDocument::isSupportedAudioFile("song." + extension)) << extension;
    }

    // Bytes that are no property list give no result at all, which differs from the accepted but
    // inconclusive result for a missing location.
    std::vector<std::uint8_t> garbage = {1, 2, 3};
    EXPECT_FALSE(SongDragValidator::resultFromMusicMetadataData(garbage));
}

}  // namespace

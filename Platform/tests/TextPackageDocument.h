#pragma once

// A small document class over the document framework, built the way the song
// document is: a package with "root.dat" (JSON here) and a media member named
// by the document's identifier and an extension read from "root.dat", copied
// from an outside file on the first save and kept untouched afterwards. The
// tree read or written last is edited in place by the next save. A plain text
// file opens as an untitled document, as an audio file does.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Document.h"
#include "Platform/DocumentController.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWrapper.h"
#include "Platform/JSON.h"
#include "Platform/UUID.h"
#include "Platform/UndoManager.h"
#include "FileTestSupport.h"

namespace PlatformTests {

class TextPackageDocument : public Platform::Document {
public:
    static constexpr const char* packageType = "org.example.text-package";
    static constexpr const char* plainTextType = "public.plain-text";

    static std::shared_ptr<TextPackageDocument> make() { return std::shared_ptr<TextPackageDocument>(new TextPackageDocument()); }

    static Platform::DocumentType packageDocumentType() {
        return {packageType, {"textpackage"}, true, [] { return make(); }};
    }
    static Platform::DocumentType plainTextDocumentType() {
        return {plainTextType, {"txt"}, false, [] { return make(); }};
    }

    std::string body;
    std::string identifier = Platform::UUID().uuidString();
    std::string mediaExtension = "bin";
    // The outside file the first save embeds.
    std::optional<std::filesystem::path> mediaSource;
    std::shared_ptr<Platform::FileWrapper> tree;
    // The name an untitled document takes from what it holds, as a song takes its
    // title, whatever other open documents are called; none: the controller's.
    std::optional<std::string> title;
    int writes = 0;  // what reached writeSafelyToURL
    std::vector<Platform::Error> autosaveFailures;
    bool keepsDrafts = false;

    // An edit as the user makes it: undoable, so the undo manager moves the change count.
    void setBody(const std::string& text) {
        std::string old = body;
        body = text;
        undoManager()->registerUndo(this, [this, old] { setBody(old); });
    }

    std::string mediaMemberName() const { return identifier + "." + mediaExtension; }

    // Makes the next save copy the media member from `source` again, as a new
    // recording would.
    void replaceMedia(const std::filesystem::path& source) {
        mediaSource = source;
        if (tree) tree->removeFileWrapper(mediaMemberName());
    }

    std::string displayName() const override {
        return title && !fileURL() ? *title : Platform::Document::displayName();
    }
    std::vector<std::string> writableTypes() const override { return {packageType}; }
    bool autosavesDrafts() const override { return keepsDrafts; }

    Platform::Status readFromURL(const std::filesystem::path& url, const std::string& typeName) override {
        if (typeName != plainTextType) return Platform::Document::readFromURL(url, typeName);
        auto bytes = Platform::readWholeFile(url, 1 << 20);
        if (!bytes) return bytes.error();
        body.assign(bytes->begin(), bytes->end());
        setFileURL(std::nullopt);
        if (auto controller = documentController()) controller->noteNewRecentDocumentURL(url);
        updateChangeCount(Platform::DocumentChangeType::readOtherContents);
        return {};
    }

    Platform::Status readFromFileWrapper(const std::shared_ptr<Platform::FileWrapper>& wrapper,
                                         const std::string&) override {
        auto root = wrapper->fileWrapper("root.dat");
        if (!root || !root->isRegularFile())
            return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile, "no root.dat");
        auto bytes = root->regularFileContents(1 << 20);
        if (!bytes) return bytes.error();
        auto object = Platform::JSONObjectWithData(*bytes);
        if (!object) return object.error();
        if (!object->is_object()) return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile, "not an object");
        const std::string id = object->value("identifier", "");
        const std::string extension = object->value("extension", "");
        auto name = Platform::FileWrapper::memberName(id, extension);
        if (!name) return name.error();
        undoManager()->disableUndoRegistration();
        body = object->value("body", "");
        identifier = id;
        mediaExtension = extension;
        undoManager()->enableUndoRegistration();
        tree = wrapper;
        return {};
    }

    Platform::Result<std::shared_ptr<Platform::FileWrapper>> fileWrapperOfType(const std::string&) override {
        nlohmann::json root = {{"body", body}, {"identifier", identifier}, {"extension", mediaExtension}};
        if (!tree) tree = Platform::FileWrapper::directory();
        if (mediaSource && !tree->fileWrapper(mediaMemberName())) {
            auto media = Platform::FileWrapper::regularFileWithContentsOfURL(*mediaSource);
            if (!media) return media.error();
            if (auto status = tree->setFileWrapper(mediaMemberName(), *media); !status) return status.error();
        }
        if (auto status = tree->setFileWrapper("root.dat", Platform::FileWrapper::regularFile(root.dump())); !status)
            return status.error();
        return Platform::FileWrapper::directory(tree->fileWrappers());
    }

    Platform::Status writeSafelyToURL(const std::filesystem::path& url, const std::string& typeName,
                                      Platform::SaveOperation operation) override {
        ++writes;
        return Platform::Document::writeSafelyToURL(url, typeName, operation);
    }

    void autosaveDidFail(const Platform::Error& error) override {
        autosaveFailures.push_back(error);
        Platform::Document::autosaveDidFail(error);
    }

private:
    TextPackageDocument() = default;
};

}  // namespace PlatformTests

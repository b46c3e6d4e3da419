#pragma once

// The named handle with which the chord networks' graphs label their image nodes: a
// graph's source images are bound, and its exported images found again, by this name.
//
// Keyed archive (class "Handle"): the name as a string under "name". An archive without
// a string there decodes to no handle.

#include <memory>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

namespace ZOLTMIR {

class Handle final : public NNHandle {
public:
    explicit Handle(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<Handle> make(std::string name) { return std::make_shared<Handle>(std::move(name)); }

    const std::string& name() const { return name_; }
    std::string label() const override { return name_; }

    static bool supportsSecureCoding() { return supportsSecureCoding_; }
    static void setSupportsSecureCoding(bool value) { supportsSecureCoding_ = value; }

    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::shared_ptr<Handle> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    std::string name_;
    static inline bool supportsSecureCoding_ = true;
};

}  // namespace ZOLTMIR

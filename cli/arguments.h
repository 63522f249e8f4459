#pragma once
// What the subcommands' parsers share: a walk over a command's arguments
// and the line that says a usage error.

#include "cli/command_line.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A usage error, `about` the subcommand it concerns (none: the program's).
enum class UsageOf { Program, Measure, Calibrate };
CommandLine UsageError(std::string complaint, UsageOf about = UsageOf::Program);

// Walks a command's arguments: options, whose values come as "--name
// value" or "--name=value", and after "--" or without a leading dash the
// pictures.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& all) : all_(all) {}

    // Moves to the next argument; false past the last.
    bool Next()
    {
        if (++at_ >= all_.size())
            return false;
        const std::string& raw = all_[at_];
        attached_.reset();
        option_ = !ended_ && raw.size() > 1 && raw[0] == '-';
        name_ = raw;
        if (option_ && raw.rfind("--", 0) == 0 && raw.find('=') != std::string::npos) {
            attached_ = raw.substr(raw.find('=') + 1);
            name_ = raw.substr(0, raw.find('='));
        }
        if (option_ && raw == "--") {
            ended_ = true;
            return Next();
        }
        return true;
    }
    bool IsOption() const { return option_; }
    const std::string& Name() const { return name_; }
    const std::string& Raw() const { return all_[at_]; }
    bool HasAttached() const { return attached_.has_value(); }
    // The option's value: attached, or the next argument.
    std::optional<std::string> Value()
    {
        if (attached_)
            return attached_;
        if (at_ + 1 < all_.size())
            return all_[++at_];
        return std::nullopt;
    }

private:
    const std::vector<std::string>& all_;
    std::size_t at_ = std::size_t(-1);
    bool ended_ = false, option_ = false;
    std::string name_;
    std::optional<std::string> attached_;
};

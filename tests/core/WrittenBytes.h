// The bytes that some value writes give on a writer whose stream is a real
// file: the tests of the value writers and of the generated types compare them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepWriter.h"

inline std::string Written(const std::function<void(StepWriter&)>& writes) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("brevant_written_" + std::to_string(::getpid()) + ".ifc");
    {
        StepWriter writer(file.wstring(), nullptr, nullptr, nullptr, nullptr);
        writer.stream = new FileStream::OutpoutFileStream(file.wstring(), nullptr, 1048576, 4096);
        writes(writer);
        writer.stream->Close();
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    in.close();
    fs::remove(file);
    return content.str();
}

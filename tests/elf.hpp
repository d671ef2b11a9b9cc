// SPDX-License-Identifier: MIT
// Reads what the tests check in an executable straight from its ELF file, of
// either class and in either byte order, so that a program built for another
// machine is checked as a native one is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ElfSymbol {
    std::uint64_t value;
    std::uint64_t size;
    unsigned binding; // STB_*
    unsigned type;    // STT_*
    std::string section;
};

struct ElfNote {
    std::string section; // the section that holds it
    std::string owner;   // the note's name, such as "GNU"
    std::uint64_t type;  // NT_*, as the owner defines it
    std::string description;
};

// A 32-bit or 64-bit ELF file, read whole; a file that is not one throws
// std::runtime_error.
class ElfFile {
public:
    explicit ElfFile(const std::string& path);

    // ET_EXEC, ET_DYN, ...
    unsigned type() const;
    // The machine it is for: EM_X86_64, EM_AARCH64, ...
    unsigned machine() const;
    // The processor-specific flags (EF_*), such as ARM's float ABI.
    std::uint32_t flags() const;
    bool is_64_bit() const { return is_64_bit_; }
    bool is_big_endian() const { return big_endian_; }
    bool has_segment(std::uint32_t type) const;
    // The flags (PF_*) of the first segment of `type`.
    std::optional<std::uint32_t> segment_flags(std::uint32_t type) const;
    // The value of the first entry `tag` (DT_*) in the dynamic section.
    std::optional<std::uint64_t> dynamic_entry(std::int64_t tag) const;
    // The shared libraries that the dynamic section names as needed, in order.
    std::vector<std::string> needed() const;
    // The GNU build-id in hexadecimal, or "" when there is none.
    std::string build_id() const;
    // The notes of every note section (SHT_NOTE), in the file's order.
    std::vector<ElfNote> notes() const;
    // From the symbol table, which a stripped file lacks.
    std::optional<ElfSymbol> symbol(const std::string& name) const;
    // The names of the symbols that the dynamic symbol table leaves
    // undefined, for the shared libraries to define: what the executable
    // calls or reads in them. Stripping keeps that table.
    std::vector<std::string> imports() const;
    // `count` 32-bit integers from `address`, as the loader maps them.
    std::vector<std::int32_t> int32s_at(std::uint64_t address, std::size_t count) const;

private:
    struct Segment {
        std::uint32_t type;
        std::uint32_t flags;
        std::uint64_t offset;
        std::uint64_t address;
        std::uint64_t file_size;
    };
    struct Section {
        std::string name;
        std::uint32_t type;
        std::uint32_t link;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint64_t entry_size;
    };

    // The name of each symbol in the tables of `type` (SHT_SYMTAB or
    // SHT_DYNSYM) and where in the file its entry is; the null symbol that
    // opens each table left out.
    std::vector<std::pair<std::string, std::uint64_t>> symbols_in(std::uint32_t type) const;
    // The notes in the `size` bytes at `offset`, a section or segment of
    // notes, each given `section` as the section that holds it.
    std::vector<ElfNote> notes_at(std::uint64_t offset, std::uint64_t size,
                                  const std::string& section) const;
    // The values of every entry `tag` in the dynamic section, in order.
    std::vector<std::uint64_t> dynamic_entries(std::int64_t tag) const;
    // Where in the file the `size` bytes that the loader maps at `address` are.
    std::uint64_t file_offset(std::uint64_t address, std::uint64_t size) const;
    // The unsigned integer of `width` bytes at `offset`, in the file's byte order.
    std::uint64_t number(std::uint64_t offset, unsigned width) const;
    std::string string_at(std::uint64_t offset) const;
    // The `size` bytes at `offset`.
    std::string bytes_at(std::uint64_t offset, std::uint64_t size) const;

    std::string path_;
    std::string bytes_;
    bool is_64_bit_ = false;
    bool big_endian_ = false;
    std::vector<Segment> segments_;
    std::vector<Section> sections_;
};

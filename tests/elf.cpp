// SPDX-License-Identifier: MIT
#include "elf.hpp"

#include "child.hpp"

#include <cstddef>
#include <elf.h>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>

// Each field is read at its offset in the <elf.h> structure of the file's
// class, Elf32_<record> or Elf64_<record>, with its width there.
#define FIELD(record, base, field)                                                                 \
    (is_64_bit_ ? number((base) + offsetof(Elf64_##record, field), sizeof(Elf64_##record::field))  \
                : number((base) + offsetof(Elf32_##record, field), sizeof(Elf32_##record::field)))
#define SIZE(record) (is_64_bit_ ? sizeof(Elf64_##record) : sizeof(Elf32_##record))

ElfFile::ElfFile(const std::string& path) : path_(path)
{
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throw std::runtime_error(path + ": cannot be opened");
    }
    bytes_ = file_contents(file.get());
    if (bytes_.size() < EI_NIDENT || bytes_.compare(0, SELFMAG, ELFMAG) != 0 ||
        (bytes_[EI_CLASS] != ELFCLASS32 && bytes_[EI_CLASS] != ELFCLASS64)) {
        throw std::runtime_error(path + ": not an ELF file");
    }
    is_64_bit_ = bytes_[EI_CLASS] == ELFCLASS64;
    big_endian_ = bytes_[EI_DATA] == ELFDATA2MSB;

    const std::uint64_t program_headers = FIELD(Ehdr, 0, e_phoff);
    const std::uint64_t program_header_size = FIELD(Ehdr, 0, e_phentsize);
    for (std::uint64_t i = 0; i < FIELD(Ehdr, 0, e_phnum); ++i) {
        const std::uint64_t at = program_headers + i * program_header_size;
        segments_.push_back({static_cast<std::uint32_t>(FIELD(Phdr, at, p_type)),
                             static_cast<std::uint32_t>(FIELD(Phdr, at, p_flags)),
                             FIELD(Phdr, at, p_offset), FIELD(Phdr, at, p_vaddr),
                             FIELD(Phdr, at, p_filesz)});
    }

    const std::uint64_t section_headers = FIELD(Ehdr, 0, e_shoff);
    const std::uint64_t section_header_size = FIELD(Ehdr, 0, e_shentsize);
    std::vector<std::uint64_t> name_offsets;
    for (std::uint64_t i = 0; i < FIELD(Ehdr, 0, e_shnum); ++i) {
        const std::uint64_t at = section_headers + i * section_header_size;
        name_offsets.push_back(FIELD(Shdr, at, sh_name));
        sections_.push_back({"", static_cast<std::uint32_t>(FIELD(Shdr, at, sh_type)),
                             static_cast<std::uint32_t>(FIELD(Shdr, at, sh_link)),
                             FIELD(Shdr, at, sh_offset), FIELD(Shdr, at, sh_size),
                             FIELD(Shdr, at, sh_entsize)});
    }
    const std::uint64_t names = FIELD(Ehdr, 0, e_shstrndx);
    if (names < sections_.size()) {
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            sections_[i].name = string_at(sections_[names].offset + name_offsets[i]);
        }
    }
}

unsigned ElfFile::type() const
{
    return static_cast<unsigned>(FIELD(Ehdr, 0, e_type));
}

unsigned ElfFile::machine() const
{
    return static_cast<unsigned>(FIELD(Ehdr, 0, e_machine));
}

std::uint32_t ElfFile::flags() const
{
    return static_cast<std::uint32_t>(FIELD(Ehdr, 0, e_flags));
}

bool ElfFile::has_segment(std::uint32_t type) const
{
    return segment_flags(type).has_value();
}

std::optional<std::uint32_t> ElfFile::segment_flags(std::uint32_t type) const
{
    for (const Segment& segment : segments_) {
        if (segment.type == type) {
            return segment.flags;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ElfFile::dynamic_entry(std::int64_t tag) const
{
    const std::vector<std::uint64_t> values = dynamic_entries(tag);
    return values.empty() ? std::nullopt : std::optional<std::uint64_t>(values.front());
}

std::vector<std::string> ElfFile::needed() const
{
    std::vector<std::string> names;
    const std::optional<std::uint64_t> strings = dynamic_entry(DT_STRTAB);
    if (!strings.has_value()) {
        return names;
    }
    // DT_STRTAB is an address; each DT_NEEDED, an offset into that table.
    const std::uint64_t table = file_offset(*strings, 1);
    for (const std::uint64_t name : dynamic_entries(DT_NEEDED)) {
        names.push_back(string_at(table + name));
    }
    return names;
}

std::vector<std::uint64_t> ElfFile::dynamic_entries(std::int64_t tag) const
{
    std::vector<std::uint64_t> values;
    for (const Segment& segment : segments_) {
        if (segment.type != PT_DYNAMIC) {
            continue;
        }
        for (std::uint64_t at = segment.offset; at < segment.offset + segment.file_size;
             at += SIZE(Dyn)) {
            const auto entry = static_cast<std::int64_t>(FIELD(Dyn, at, d_tag));
            if (entry == DT_NULL) {
                break;
            }
            if (entry == tag) {
                values.push_back(FIELD(Dyn, at, d_un));
            }
        }
    }
    return values;
}

std::string ElfFile::build_id() const
{
    for (const Segment& segment : segments_) {
        if (segment.type != PT_NOTE) {
            continue;
        }
        for (const ElfNote& note : notes_at(segment.offset, segment.file_size, "")) {
            if (note.type == NT_GNU_BUILD_ID && note.owner == ELF_NOTE_GNU) {
                std::ostringstream hex;
                hex << std::hex;
                for (const char each : note.description) {
                    const auto byte = static_cast<unsigned char>(each);
                    hex << (byte >> 4U) << (byte & 0xfU);
                }
                return hex.str();
            }
        }
    }
    return "";
}

std::vector<ElfNote> ElfFile::notes() const
{
    std::vector<ElfNote> notes;
    for (const Section& section : sections_) {
        if (section.type == SHT_NOTE) {
            const std::vector<ElfNote> held = notes_at(section.offset, section.size, section.name);
            notes.insert(notes.end(), held.begin(), held.end());
        }
    }
    return notes;
}

std::vector<ElfNote> ElfFile::notes_at(std::uint64_t offset, std::uint64_t size,
                                       const std::string& section) const
{
    // A note's name and description are each padded to 4 bytes.
    const auto aligned = [](std::uint64_t bytes) { return (bytes + 3) & ~std::uint64_t{3}; };
    std::vector<ElfNote> notes;
    std::uint64_t at = offset;
    while (at + SIZE(Nhdr) <= offset + size) {
        const std::uint64_t name_size = FIELD(Nhdr, at, n_namesz);
        const std::uint64_t description_size = FIELD(Nhdr, at, n_descsz);
        const std::uint64_t name = at + SIZE(Nhdr);
        const std::uint64_t description = name + aligned(name_size);
        notes.push_back({section, name_size > 0 ? string_at(name) : "", FIELD(Nhdr, at, n_type),
                         bytes_at(description, description_size)});
        at = description + aligned(description_size);
    }
    return notes;
}

std::optional<ElfSymbol> ElfFile::symbol(const std::string& name) const
{
    for (const auto& [each, at] : symbols_in(SHT_SYMTAB)) {
        if (each != name) {
            continue;
        }
        const auto info = static_cast<unsigned char>(FIELD(Sym, at, st_info));
        const std::uint64_t index = FIELD(Sym, at, st_shndx);
        return ElfSymbol{FIELD(Sym, at, st_value), FIELD(Sym, at, st_size),
                         static_cast<unsigned>(ELF64_ST_BIND(info)),
                         static_cast<unsigned>(ELF64_ST_TYPE(info)),
                         index < sections_.size() ? sections_[index].name : ""};
    }
    return std::nullopt;
}

std::vector<std::string> ElfFile::imports() const
{
    std::vector<std::string> names;
    for (const auto& [name, at] : symbols_in(SHT_DYNSYM)) {
        if (FIELD(Sym, at, st_shndx) == SHN_UNDEF) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::pair<std::string, std::uint64_t>> ElfFile::symbols_in(std::uint32_t type) const
{
    std::vector<std::pair<std::string, std::uint64_t>> symbols;
    for (const Section& table : sections_) {
        if (table.type != type || table.link >= sections_.size() || table.entry_size == 0) {
            continue;
        }
        const std::uint64_t strings = sections_[table.link].offset;
        for (std::uint64_t at = table.offset + table.entry_size; at < table.offset + table.size;
             at += table.entry_size) {
            symbols.emplace_back(string_at(strings + FIELD(Sym, at, st_name)), at);
        }
    }
    return symbols;
}

std::vector<std::int32_t> ElfFile::int32s_at(std::uint64_t address, std::size_t count) const
{
    const std::uint64_t start = file_offset(address, count * sizeof(std::int32_t));
    std::vector<std::int32_t> values;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = start + i * sizeof(std::int32_t);
        values.push_back(static_cast<std::int32_t>(number(at, sizeof(std::int32_t))));
    }
    return values;
}

std::uint64_t ElfFile::file_offset(std::uint64_t address, std::uint64_t size) const
{
    for (const Segment& segment : segments_) {
        if (segment.type == PT_LOAD && address >= segment.address &&
            address + size <= segment.address + segment.file_size) {
            return segment.offset + address - segment.address;
        }
    }
    throw std::runtime_error(path_ + ": no loaded data at that address");
}

std::uint64_t ElfFile::number(std::uint64_t offset, unsigned width) const
{
    if (offset > bytes_.size() || width > bytes_.size() - offset) {
        throw std::runtime_error(path_ + ": truncated ELF file");
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned byte = big_endian_ ? i : width - 1 - i;
        value = (value << 8U) | static_cast<unsigned char>(bytes_[offset + byte]);
    }
    return value;
}

std::string ElfFile::string_at(std::uint64_t offset) const
{
    const std::size_t end = offset < bytes_.size() ? bytes_.find('\0', offset) : std::string::npos;
    if (end == std::string::npos) {
        throw std::runtime_error(path_ + ": truncated ELF file");
    }
    return bytes_.substr(offset, end - offset);
}

std::string ElfFile::bytes_at(std::uint64_t offset, std::uint64_t size) const
{
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        throw std::runtime_error(path_ + ": truncated ELF file");
    }
    return bytes_.substr(offset, size);
}

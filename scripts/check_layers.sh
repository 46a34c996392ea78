#!/usr/bin/env bash
# Layering check: reads the #include "..." lines of src/ and tools/ and fails
# when a folder includes a folder of a higher floor, when a folder stands on
# no floor, or when files include each other in a circle.
#
# Usage: scripts/check_layers.sh [source tree]   (default: this checkout)
#
# Floors, lowest first.  A folder may include its own floor and the floors
# below; the longest folder prefix decides a file's floor.  Test and fuzz
# folders (a "tests" or "fuzz" part in the path) stand on the top floor:
# they may include anything, and only they may include them.  A unit of the
# circle check is a header and its source of the same name (x.h + x.cpp);
# other files (.inc) are units of their own.
#
# The command layer keeps its sources in subsystem folders (download,
# spiflash, flashimage, security, regaccess, bittools, analysis); only the
# command table, the GUI parameters, the pending list and the log-file name
# stand in src/commands itself.  What the subsystems share stands in the
# shared folders, by what it serves: src/commands/device (device status and
# the chain), src/commands/flashsession (the SPI flash sessions),
# src/commands/regbus (register access) and src/commands/efusemap (the eFuse
# maps).  A subsystem folder includes its own files and the shared folders,
# never another subsystem folder; a shared folder includes shared folders
# only, never a subsystem folder.
#
# A header private to its folder is included only by that folder's files and
# by tests: config/vecgen/gen_state_writer.h, the write access to the vector
# generator's state (everyone else reads it through gen_state.h).
#
# One call is barred above the commands: window and program code (src/gui,
# src/download) never calls DestroyConfigRegs; a closed window's job may
# still use the family register objects on the worker thread.
#
# The SPI flash port (src/config/spiport/spi_flash_port.*) is the one place
# that says how a flash command reaches the SPI flash: the flash command
# table, the write-guard byte a guarded bridge wants ahead of a command and
# which families' bridges want it, the address width and where an answer
# comes back.  It stands on the models floor, below every road that sends
# a flash command.  Outside the port (and arch/open_constants.h, where the
# byte is defined) no source names the guard byte (BridgeMarkerByte or its
# bit text "10100101") and none decides the guard from the family flags
# (!(... is_qv3 || ... is_tr6)); a road asks spiport::GuardBits() or
# spiport::Bridge::Of(chip).
#
# Nor does a source outside the port spell a flash command as bit text.
# The commands are those of the port's table (every "inline constexpr
# uint8_t kName = 0xNN;" line of spi_flash_port.h, read from the header, so
# that a command added to the table is guarded at once); a flash command
# built by hand is a string literal of 0s and 1s that is one such command
# byte alone ("00000110") or that starts with one and has its operand
# appended ("00000010" + address).  Instruction-register codes are the same
# eight bits and are no flash command: a line that shifts an instruction
# (IR, ShiftIR, SvfShiftIR, SirLine, GenChainBypassSir) or defines one in
# the family tables (QN_INST, QN_FIELD) is left alone; so are longer bit
# texts nothing is appended to (register and frame words), comments, tests
# and the simulator under tools/, which models the flash.  A pattern on the
# literal catches the hand-built scan wherever it stands; a rule on the
# users of the table could not, since a hand-built scan uses no table.
#
# The same command is refused in its two other spellings:
# - As a number: a 0xNN literal of a table command given as the command of
#   a function that takes one (every function of src/ whose first
#   parameter is "uint8_t command": the port's CommandBits, CommandHex,
#   ReversedCommandHex and Answers, a Road's Send and Read, and the roads'
#   own senders, read from the sources so that a new sender is guarded at
#   once), or turned into the text of one byte (Bits(0x06, 8)).  A number
#   given to anything else is no flash command: instruction codes
#   (Sir(0x06), IR(0x9F), a walk's word(0x06, 3)), register addresses and
#   words (LowBits(0x20, 32)) are left alone.
# - As hex text: a literal of hex digits that a data scan shifts as its TDI
#   (Sdr(n, "..."), an SVF line "SDR n TDI (...)" in a literal, or a hex
#   bridge transaction, HexTransaction("...")), whose first shifted byte
#   spells a command: hex scans shift the last digit first, so that byte is
#   the last two digits with their bits reversed ("60" for 0x06,
#   spiport::ReversedCommandHex).  After the guard byte ("...60A5") the
#   scan is a flash transaction at any width.  Without a guard only scans
#   shorter than 32 bits are taken for commands: every data register the
#   roads reach is 32 bits or wider, so a register word whose low byte
#   happens to read as a command ("00000080") is left alone.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
exec python3 - "$ROOT" <<'PY'
import os
import re
import sys

FLOORS = [
    ("base", ["src/platform", "src/regutil"]),
    ("log", ["src/log"]),
    ("ui", ["src/ui"]),
    ("bits", ["src/bits"]),
    ("arch", ["src/arch"]),
    ("models", ["src/config/cfgreg", "src/config/frame", "src/config/packet", "src/config/flash",
                "src/config/spiport"]),
    ("engine", ["src/config/svf"]),
    ("generators", ["src/config/vecgen", "src/config/svfgen"]),
    ("commands", ["src/commands", "src/commands/device", "src/commands/flashsession", "src/commands/regbus",
                  "src/commands/efusemap", "src/commands/download", "src/commands/spiflash",
                  "src/commands/flashimage", "src/commands/security", "src/commands/regaccess",
                  "src/commands/bittools", "src/commands/analysis"]),
    ("windows", ["src/gui", "src/download"]),
    ("program", ["src/download/downloadwinconsole", "tools"]),
]
TOP = len(FLOORS) - 1
WINDOWS = [name for name, _ in FLOORS].index("windows")
SCANNED = ("src", "tools")
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp")
SCAN_EXT = SOURCE_EXT + (".inc",)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
BARRED_CALL = re.compile(r'\bDestroyConfigRegs\s*\(')
GUARD_BYTE = re.compile(r'\bBridgeMarkerByte\b|"10100101"')
GUARD_RULE = re.compile(r'!\(\s*[\w.>-]*\bis_qv3\s*\|\|\s*[\w.>-]*\bis_tr6\s*\)|'
                        r'!\(\s*[\w.>-]*\bis_tr6\s*\|\|\s*[\w.>-]*\bis_qv3\s*\)')
SPI_PORT = ("src/config/spiport/spi_flash_port.h", "src/config/spiport/spi_flash_port.cpp")
GUARD_HOME = SPI_PORT + ("src/arch/open_constants.h",)
FLASH_TABLE = re.compile(r'^\s*inline\s+constexpr\s+uint8_t\s+(k\w+)\s*=\s*0x([0-9A-Fa-f]{2})\s*;')
BIT_LITERAL = re.compile(r'"([01]{8,})"(\s*\+)?')
INSTRUCTION_LINE = re.compile(r'\b(IR|ShiftIR|SvfShiftIR|SirLine|GenChainBypassSir|QN_INST|QN_FIELD|Sir|SirValue)\s*\(')
COMMAND_SINK = re.compile(r'\b(\w+)\s*\(\s*(?:const\s+)?uint8_t\s+command\b')
NUMBER_COMMAND = re.compile(r'\b(\w+)\s*\(\s*0[xX]([0-9A-Fa-f]{2})\b\s*(,\s*8\s*\))?')
HEX_SCAN = re.compile(r'\b(?:Sdr|SDR)\s*\(\s*(\d+)\s*,\s*"([0-9A-Fa-f]+)"|'
                      r'"[^"]*\bSDR\s+(\d+)\s+TDI\s+\(([0-9A-Fa-f]+)\)|'
                      r'\bHexTransaction\s*\(\s*"([0-9A-Fa-f]+)"')

root = os.path.abspath(sys.argv[1])
floor_of_prefix = {}
for index, (_, folders) in enumerate(FLOORS):
    for folder in folders:
        floor_of_prefix[folder] = index


def is_test(rel):
    return any(part in ("tests", "fuzz") for part in rel.split("/"))


def floor(rel):
    """Floor index of a file (None when its folder stands on no floor)."""
    if is_test(rel):
        return TOP
    d = os.path.dirname(rel)
    while d:
        if d in floor_of_prefix:
            return floor_of_prefix[d]
        d = os.path.dirname(d)
    return None


def folder_name(rel):
    d = os.path.dirname(rel)
    while d and d not in floor_of_prefix:
        d = os.path.dirname(d)
    return d or os.path.dirname(rel)


def unit(rel):
    stem, ext = os.path.splitext(rel)
    return stem if ext in SOURCE_EXT else rel


files = []
for top in SCANNED:
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SCAN_EXT):
                files.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
known = set(files)


def resolve(rel, target):
    """The scanned file an include names: beside the file, under src/, or
    beside one of the file's enclosing folders; None when it is outside."""
    candidates = [os.path.join(os.path.dirname(rel), target), os.path.join("src", target)]
    d = os.path.dirname(os.path.dirname(rel))
    while d:
        candidates.append(os.path.join(d, target))
        d = os.path.dirname(d)
    for c in candidates:
        c = os.path.normpath(c).replace(os.sep, "/")
        if c in known:
            return c
    return None


COMMAND_SUBSYSTEMS = ("download", "spiflash", "flashimage", "security", "regaccess", "bittools", "analysis")
COMMAND_SHARED = ("device", "flashsession", "regbus", "efusemap")


def command_folder(rel):
    """The subsystem folder (or the shared folder) of a command source, None
    for other files."""
    parts = rel.split("/")
    if len(parts) > 3 and parts[0] == "src" and parts[1] == "commands" and (
            parts[2] in COMMAND_SUBSYSTEMS or parts[2] in COMMAND_SHARED):
        return parts[2]
    return None


PRIVATE_HEADERS = {"src/config/vecgen/gen_state_writer.h": "src/config/vecgen"}

COMMAND_TOP = {"command_table.cpp", "command_handlers.h", "pending_commands.cpp", "pending_commands.inc",
               "gui_param_commands.cpp", "gui_param_registry.cpp", "gui_param_registry.h",
               "log_file_name.cpp", "log_file_name.h"}

problems = []
flash_commands = {}
if SPI_PORT[0] in known:
    with open(os.path.join(root, SPI_PORT[0]), encoding="utf-8", errors="replace") as text:
        for line in text:
            m = FLASH_TABLE.match(line)
            if m:
                flash_commands[format(int(m.group(2), 16), "08b")] = m.group(1)
    if not flash_commands:
        problems.append("%s: holds no flash command table (inline constexpr uint8_t kName = 0xNN;): the check "
                        "of hand-built flash commands would pass anything" % SPI_PORT[0])


command_sinks = set()
for rel in files:
    if rel.startswith("src/") and not is_test(rel):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
            for line in text:
                for m in COMMAND_SINK.finditer(line.split("//", 1)[0]):
                    command_sinks.add(m.group(1))


def reversed_byte(hex2):
    return format(int(format(int(hex2, 16), "08b")[::-1], 2), "08b")


def hand_built_command(code):
    """(table name, spelling) of a flash command built by hand on a line of
    code, or None."""
    if INSTRUCTION_LINE.search(code):
        return None
    for m in BIT_LITERAL.finditer(code):
        bits = m.group(1)
        name = flash_commands.get(bits[:8])
        if name and (len(bits) == 8 or m.group(2)):
            return name, "as bit text"
    for m in NUMBER_COMMAND.finditer(code):
        name = flash_commands.get(format(int(m.group(2), 16), "08b"))
        if name and (m.group(1) in command_sinks or m.group(3)):
            return name, "as the number 0x" + m.group(2)
    for m in HEX_SCAN.finditer(code):
        width = m.group(1) or m.group(3)
        hex_text = m.group(2) or m.group(4) or m.group(5)
        bits = int(width) if width else 4 * len(hex_text)
        if len(hex_text) >= 4 and hex_text[-2:].upper() == "A5":
            name = flash_commands.get(reversed_byte(hex_text[-4:-2]))
        elif len(hex_text) >= 2 and bits < 32:
            name = flash_commands.get(reversed_byte(hex_text[-2:]))
        else:
            name = None
        if name:
            return name, "as the hex text \"%s\"" % hex_text
    return None


for rel in files:
    if os.path.dirname(rel) == "src/commands" and os.path.basename(rel) not in COMMAND_TOP:
        problems.append("%s: a command source belongs in a subsystem folder of src/commands" % rel)
edges = {}
includes = 0
for rel in files:
    f = floor(rel)
    if f is None:
        problems.append("%s: folder %s stands on no floor of scripts/check_layers.sh" % (rel, os.path.dirname(rel)))
        continue
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            if f >= WINDOWS and rel.startswith("src/") and not is_test(rel) and BARRED_CALL.search(line):
                problems.append("%s:%d: calls DestroyConfigRegs: no window frees the family register objects" % (
                    rel, number))
            if rel.startswith("src/") and not is_test(rel) and rel not in GUARD_HOME:
                code = line.split("//", 1)[0]
                if GUARD_BYTE.search(code):
                    problems.append("%s:%d: names the bridge's write-guard byte: a flash transaction is built "
                                    "by the SPI flash port (spiport::GuardBits, spiport::Bridge)" % (rel, number))
                if GUARD_RULE.search(code):
                    problems.append("%s:%d: decides the bridge's guard from the family flags: ask "
                                    "spiport::Bridge::Of(chip).guarded()" % (rel, number))
                found = hand_built_command(code)
                if found:
                    command, spelling = found
                    problems.append("%s:%d: spells the flash command %s %s: a flash command is sent "
                                    "through the SPI flash port (spiport::%s with a spiport::Road, "
                                    "spiport::CommandBits)" % (rel, number, command, spelling, command))
            m = INCLUDE.match(line)
            if not m:
                continue
            includes += 1
            target = resolve(rel, m.group(1))
            if target is None:
                continue
            if is_test(target) and not is_test(rel):
                problems.append('%s:%d: includes "%s", a test file' % (rel, number, m.group(1)))
                continue
            owner = PRIVATE_HEADERS.get(target)
            if owner and not is_test(rel) and not rel.startswith(owner + "/"):
                problems.append('%s:%d: includes "%s", a header private to %s' % (rel, number, m.group(1), owner))
            g = floor(target)
            if g is not None and g > f:
                problems.append('%s:%d: includes "%s": %s (%s) stands above %s (%s)' % (
                    rel, number, m.group(1), folder_name(target), FLOORS[g][0], folder_name(rel), FLOORS[f][0]))
            mine, theirs = command_folder(rel), command_folder(target)
            if mine and theirs and mine != theirs and theirs not in COMMAND_SHARED and not is_test(rel):
                if mine in COMMAND_SHARED:
                    problems.append('%s:%d: includes "%s": src/commands/%s, shared by the subsystem folders, '
                                    'includes none of them (src/commands/%s)' % (rel, number, m.group(1), mine, theirs))
                else:
                    problems.append('%s:%d: includes "%s": subsystem folder src/commands/%s includes no other '
                                    'subsystem folder (src/commands/%s); what both need stands in a shared folder '
                                    '(src/commands/%s)' % (rel, number, m.group(1), mine, theirs,
                                                          ", src/commands/".join(COMMAND_SHARED)))
            a, b = unit(rel), unit(target)
            if a != b:
                edges.setdefault(a, set()).add(b)
                edges.setdefault(b, set())

# Circles: strongly connected groups of units (iterative Tarjan).
index_of, low, on_stack, stack, groups = {}, {}, set(), [], []
counter = 0
for start in sorted(edges):
    if start in index_of:
        continue
    work = [(start, iter(sorted(edges[start])))]
    index_of[start] = low[start] = counter
    counter += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        node, children = work[-1]
        advanced = False
        for child in children:
            if child not in index_of:
                index_of[child] = low[child] = counter
                counter += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(edges[child]))))
                advanced = True
                break
            if child in on_stack:
                low[node] = min(low[node], index_of[child])
        if advanced:
            continue
        work.pop()
        if work:
            parent = work[-1][0]
            low[parent] = min(low[parent], low[node])
        if low[node] == index_of[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))


def circle_path(group):
    """One circle through the group's first unit, as a list of units."""
    members = set(group)
    first = group[0]
    previous = {first: None}
    queue = [first]
    while queue:
        node = queue.pop(0)
        for child in sorted(edges[node]):
            if child not in members:
                continue
            if child == first:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [first]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return group


for group in groups:
    problems.append("include circle: " + " -> ".join(circle_path(group)))

for p in problems:
    print("check_layers: " + p, file=sys.stderr)
if problems:
    print("check_layers: %d problem(s); floors, lowest first: %s" % (
        len(problems), ", ".join(name for name, _ in FLOORS)), file=sys.stderr)
    sys.exit(1)
print("check_layers: %d files, %d includes: every include points to its own floor or below, no circles" % (
    len(files), includes))
PY

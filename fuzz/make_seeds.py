#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

The inputs follow the script format of ScriptedBridge.h: every library call takes a
verdict byte, and with bit 0 set a 16-bit length and that many bytes of answer.
Run it again after changing a format; the fuzzers' own finds are added by hand.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def answer(data=b"", verdict=0x01):
    if verdict & 0x01:
        return bytes([verdict]) + struct.pack("<H", len(data)) + data
    return bytes([verdict])


FAIL = bytes([0xFF])
OK = bytes([0x00])


def inquiry(chip):  # 1 k652, 2 k656, 3 k751, 0 none
    data = bytearray(40)
    data[8:16] = b"TARNWICK"
    data[16:32] = b"DUOMARK 2 BRIDGE"
    return answer(bytes(data), 0x01 | (chip << 2))


def id_list(ids, count=None, raw=None):
    body = raw if raw is not None else b"".join(i.ljust(64, b"\0")[:64] for i in ids)
    n = len(ids) if count is None else count
    return bytes([0x01]) + struct.pack("<h", n) + struct.pack("<H", len(body)) + body


def ata_string(text, size):
    padded = text.ljust(size).encode()[:size]
    return bytes(b for i in range(0, size, 2) for b in (padded[i + 1], padded[i]))


def identify(sectors, model, serial, lba48=True):
    data = bytearray(512)
    data[20:40] = ata_string(serial, 20)
    data[54:94] = ata_string(model, 40)
    if lba48:
        data[120:124] = struct.pack("<I", 0x0FFFFFFF)
        data[200:208] = struct.pack("<Q", sectors)
        data[172:174] = struct.pack("<H", 0x0400)
    else:
        data[120:124] = struct.pack("<I", sectors)
    return bytes(data)


def config(mode, partner_model="", partner_serial="", size=0, stamp=b"20150607080910",
           mark=0, over2tb=0, port=0):
    data = bytearray(512)
    data[0:2] = b"KV"
    data[2] = mode
    data[3] = port
    data[4] = mark
    data[8:16] = struct.pack("<Q", size)
    data[16:36] = ata_string(partner_serial, 20) if partner_serial else bytes(20)
    data[36:76] = ata_string(partner_model, 40) if partner_model else bytes(40)
    data[480:496] = stamp.ljust(16, b"\0")
    data[496] = over2tb
    data[504:512] = b"Kelvane "
    return bytes(data)


def register(present):
    return answer(bytes([3 if present else 0, 0, 0, 0]))


def capacity10(last_lba):
    return answer(struct.pack(">II", last_lba, 512))


def ports(disks, is1394=False):
    """Gate, presence and per-disk IDENTIFY and sector answers of ExaminePorts."""
    out = answer(bytes([0x02, 0x15, 0, 0]))
    out += register(disks[0] is not None) + register(disks[1] is not None)
    for disk in disks:
        if disk is None:
            continue
        ident, sector = disk
        out += answer(ident)
        if is1394:
            out += OK  # the tail step of the 16-byte read
        out += answer(sector) if sector is not None else FAIL
    return out


SIZE = 976773168
A = ("MODEL ALPHA", "SERIAL-A0001")
B = ("MODEL BETA", "SERIAL-B0002")


def disk(who, sector, sectors=SIZE):
    return (identify(sectors, who[0], who[1]), sector)


def mirror_pair(stamp1=b"20150607080910", mark=(0, 0), partner1=A):
    size = SIZE - 16
    return [disk(A, config(2, B[0], B[1], size, mark=mark[0])),
            disk(B, config(2, partner1[0], partner1[1], size, stamp=stamp1, mark=mark[1], port=1))]


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def identifier_seeds():
    usb1 = b"usb\\vid_1e4e&pid_5678\\ZX12ab"
    usb2 = b"usb\\vid_1e4e&pid_5678\\zx12AB"
    fw = b"1394\\TARNWICK&DUOMARK\\00112233445566"
    fw_same = b"1394\\OTHER&BOX\\00112233445566"
    fw_digit = b"1394\\0123&MODEL\\0A0B0C"
    fw_nomodel = b"1394\\VENDOR&\\FFEE"
    mirror = ports(mirror_pair()) + capacity10(SIZE - 17)
    ids = [usb1, usb2, fw, fw_same]
    seed = id_list(ids) + id_list(ids) + inquiry(1) + inquiry(2) + inquiry(3) + inquiry(1)
    seed += answer(b"Duomark Bridge\0") + mirror
    seed += answer(b"Duomark Bridge\0") + ports([disk(A, None), None])
    seed += ports([None, disk(B, config(1, A[0], A[1], 2 * (SIZE - 16)))], is1394=True)
    write("fuzz_identifiers", "usb_and_1394", seed)

    ids = [fw_digit, fw_nomodel]
    seed = id_list(ids) + id_list(ids) + inquiry(1) + inquiry(3)
    seed += answer(b"Digit Vendor Box\0") + FAIL + FAIL
    write("fuzz_identifiers", "1394_label_forms", seed)

    odd = [b"pid", b"xxpid_12", b"1394", b"1394\\only", b"1394&\\x\\y\\z", b"A" * 64, b""]
    seed = id_list(odd) + id_list(odd) + b"".join(inquiry(1) for _ in odd)
    write("fuzz_identifiers", "malformed_identifiers", seed)

    write("fuzz_identifiers", "count_out_of_range",
          id_list([usb1], count=300) + id_list([usb1], count=-1) + inquiry(1))
    write("fuzz_identifiers", "other_chips_only",
          id_list([usb1, fw]) + id_list([usb1, fw]) + inquiry(0) + FAIL)


def state_seed(name, flags, disks, rest=b"", choice=1, op=0, arg=0, is1394=False):
    head = bytes([flags | (1 if is1394 else 0), choice & 0xFF, op, arg])
    write("fuzz_raid_state", name, head + ports(disks, is1394) + rest)


def raid_state_seeds():
    cap = capacity10(SIZE - 17)
    state_seed("healthy_mirror", 0x20, mirror_pair(), cap)
    state_seed("mirror_apply_jbod_over2tb", 0x30, mirror_pair(), cap, choice=3, op=1, arg=3)
    state_seed("mirror_delete", 0x20, mirror_pair(), cap, op=2)
    state_seed("mirror_rebuild_mark", 0x20, mirror_pair(mark=(0, 0x80)), cap, op=5)
    state_seed("stamps_differ", 0x20, mirror_pair(stamp1=b"20160101000000"), cap, op=4, arg=1)
    state_seed("stranger_partner", 0x20, mirror_pair(partner1=B), cap, op=4)
    state_seed("lone_member_stamped", 0x20, [mirror_pair()[0], None], op=6)
    state_seed("hot_swapped", 0x2E, mirror_pair(), cap, op=6)
    state_seed("raid0_member_missing", 0x00, [None, disk(B, config(1, A[0], A[1], 2 * (SIZE - 16)))])
    state_seed("modes_differ", 0x20, [disk(A, config(1)), disk(B, config(2))], op=3, arg=1)
    state_seed("jbod_pair", 0x00, [disk(A, config(5)), disk(B, config(5))], op=1, arg=0)
    state_seed("unconfigured_1394", 0x00, [disk(A, None), disk(B, None)], op=1, arg=2, is1394=True)
    big = 5860533168
    big_pair = [disk(A, config(2, B[0], B[1], big - 16, over2tb=1), big),
                disk(B, config(2, A[0], A[1], big - 16, over2tb=1, port=1), big)]
    state_seed("over_2tb_mirror", 0x30, big_pair,
               capacity10(0xFFFFFFFF) + OK + answer(struct.pack(">QI", big - 17, 512) + bytes(20)))
    write("fuzz_raid_state", "gate_fails", bytes([0, 1, 0, 0]) + FAIL)


def sector_seeds():
    write("fuzz_sector", "mirror_over_2tb",
          bytes([0]) + config(2, B[0], B[1], SIZE - 16, over2tb=1) + bytes(513))
    write("fuzz_sector", "unsigned_keeps_old",
          bytes([1]) + b"XV" + bytes(510) + config(1) + b"\x01")
    write("fuzz_sector", "negative_port", bytes([0x80]) + config(5))


def progress_seeds():
    def register(present):
        return answer(bytes([1 if present else 0, 0, 0, 0]))

    # Each poll: the control byte, the progress answer, then both presence registers.
    def poll(control, maximum, current, verdict=0x01, present=(True, True)):
        return (bytes([control]) +
                answer(maximum.to_bytes(6, "little") + current.to_bytes(6, "little"), verdict) +
                register(present[0]) + register(present[1]))
    write("fuzz_rebuild_progress", "to_the_end",
          poll(0, 1000, 453) + poll(0, 1000, 453) + poll(0, 1000, 999) + poll(0, 1000, 1000))
    write("fuzz_rebuild_progress", "zero_after_95",
          poll(1, 0x1D1C0BEF, 0x1C000000) + poll(0, 0, 0) + poll(2, 0, 0))
    write("fuzz_rebuild_progress", "query_fails",
          poll(0, 1000, 10) + bytes([0]) + FAIL + register(True) + register(True) + poll(2, 1000, 20))
    write("fuzz_rebuild_progress", "current_beyond_max",
          poll(0, 1, (1 << 48) - 1) + poll(200, (1 << 48) - 1, 1))
    write("fuzz_rebuild_progress", "member_pulled",
          poll(0, 1000, 970) + poll(0, 0, 0, present=(True, False)) + bytes([0]) + FAIL + FAIL + register(False))


def device_text_seeds():
    usb = b"usb\\vid_1e4e&pid_5678\\X\n\x1b[2J\x9b"
    fw_digit = b"1394\\0123&MODEL\\0A\x07"
    hostile = ("\x1b[2JMODEL\u009b", "\u0085SERIAL\r")
    seed = id_list([usb, fw_digit]) + inquiry(1) + inquiry(1)
    seed += answer(b"\x1b]0;owned\x07\xff\xfe\0") + ports([disk(hostile, config(2, B[0], B[1], SIZE - 16)),
                                                             disk(B, None)]) + capacity10(SIZE - 17)
    seed += answer(b"Box\xc3\x28\x7f\0") + FAIL + FAIL
    write("fuzz_device_text", "hostile_names", seed)
    write("fuzz_device_text", "plain_mirror",
          id_list([b"usb\\vid_1e4e&pid_5678\\ZX12ab"]) + inquiry(1) + answer(b"Duomark Bridge\0")
          + ports(mirror_pair()) + capacity10(SIZE - 17))


def ini_seeds():
    root = os.path.join(HERE, "..", "app", "translations")
    language = open(os.path.join(root, "Language.ini"), "rb").read()
    gui = open(os.path.join(root, "GUI.ini"), "rb").read()
    text = language[3:].decode("utf-8")
    # Selector: bits 0-2 the language (0 ENG, 1 CHT, 2 DEU, 3 FRN, 4 JPN, 5 CHS), bit 7 files too.
    write("fuzz_ini", "language_utf8_bom_cht", bytes([0x81]) + language)
    write("fuzz_ini", "gui_utf8_bom_jpn", bytes([0x04]) + gui)
    write("fuzz_ini", "language_utf16le_chs", bytes([0x85]) + b"\xff\xfe" + text.encode("utf-16-le"))
    write("fuzz_ini", "language_utf16be_deu", bytes([0x02]) + b"\xfe\xff" + text.encode("utf-16-be"))
    jpn = "[JPN]\r\nHotSwapMsg=\u6ce8\u610f\uff01\u30db\u30c3\u30c8\u30b9\u30ef\u30c3\u30d7\r\n"
    write("fuzz_ini", "cp932_jpn", bytes([0x84]) + jpn.encode("cp932"))
    cht = "[CHT]\nWarningMsg=\u8b66\u544a\n"
    write("fuzz_ini", "cp950_cht", bytes([0x01]) + cht.encode("cp950"))
    write("fuzz_ini", "cp1252_frn", bytes([0x83]) + "[FRN]\nszRefresh=Actualiser \u00e9\n".encode("cp1252"))
    odd = b"[ENG\nkey without section=1\n[]\n=empty key\n[ENG]\nWarningMsg=\"quoted\"\nszRefresh=" + b"x" * 300 + b"\r\r\n[eng]\nwarningmsg='second'"
    write("fuzz_ini", "odd_lines", bytes([0x86]) + odd)


if __name__ == "__main__":
    identifier_seeds()
    raid_state_seeds()
    sector_seeds()
    progress_seeds()
    device_text_seeds()
    ini_seeds()

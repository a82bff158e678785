# Sourced by the screenshot script and the benchmarks: a sample journal.
#
# sample_journal FOLDER: a week of a 60-room desk as the programs journal it,
# in two files as after a rotation: guests arriving in the afternoon (lock
# writes, checks and reports each card), leaving in the morning (quorel reads
# and cancels), read's IC cards, a Torvane test - and the failures a week
# brings: no card on the encoder, a check that found another door, the PMS
# away for a while, a report it answered 503, a write the library did not
# finish. The entries are made up (a week cannot be played in minutes), in
# the form the programs write; the same every run.
sample_journal() {
  awk '
    function rnd(n) { seed = (seed * 16807) % 2147483647; return seed % n }
    function pad(n) { return sprintf("%02d", n) }
    function day(d) { return sprintf("2026-12-%02d", 8 + d) }
    function at(d, h, m, s) { return day(d) "T" pad(h) ":" pad(m) ":" pad(s) "." sprintf("%03d", rnd(1000)) "+08:00" }
    function door(room) { return "00" room "0001" }
    function put(t, line) { print t "\t{\"time\":\"" t "\"," line "}" }
    function stay(d, n) { return "\"check_in\":\"" day(d) " 14:00:00\",\"check_out\":\"" day(d + n) " 12:00:00\"" }
    function card(room, d, n, h, m, s, how,    t) {
      t = at(d, h, m, s)
      if (how == "nocard") {
        put(t, "\"program\":\"lock\",\"operation\":\"write\",\"outcome\":\"failed\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"code\":-2")
        return
      }
      put(t, "\"program\":\"lock\",\"operation\":\"write\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"code\":1")
      cardno++
      if (how == "mismatch") {
        put(at(d, h, m, s + 1), "\"program\":\"lock\",\"operation\":\"check\",\"outcome\":\"mismatch\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"card_no\":\"" cardno "\",\"code\":1,\"detail\":\"门号 9999 ≠ " door(room) "\"")
        put(at(d, h, m, s + 3), "\"program\":\"lock\",\"operation\":\"cancel\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"code\":1")
        return
      }
      put(at(d, h, m, s + 1), "\"program\":\"lock\",\"operation\":\"check\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\"," stay(d, n) ",\"card_no\":\"" cardno "\",\"code\":1")
      id = sprintf("00017973%08d-2289-%04d", d * 1000 + h * 60 + m, ++reports)
      if (how == "pmsaway") {
        put(at(d, h, m, s + 3), "\"program\":\"lock\",\"operation\":\"report\",\"outcome\":\"queued\",\"room\":\"" room "\",\"door\":\"" door(room) "\",\"report\":\"" id "\",\"detail\":\"无法连接 PMS 主机 10.0.0.5:8443（连接被拒绝或主机不可达）。\"")
        put(at(d, h, m + 6, s), "\"program\":\"lock\",\"operation\":\"report-resent\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\",\"pms_status\":200,\"report\":\"" id "\"")
        return
      }
      put(at(d, h, m, s + 2), "\"program\":\"lock\",\"operation\":\"report\",\"outcome\":\"ok\",\"room\":\"" room "\",\"door\":\"" door(room) "\",\"pms_status\":200")
    }
    function leave(room, d, h, m,    t) {
      cardno++
      put(at(d, h, m, 5), "\"program\":\"quorel\",\"operation\":\"read\",\"outcome\":\"ok\",\"door\":\"" door(room) "\"," stay(d - 2, 2) ",\"card_no\":\"" cardno "\",\"code\":1")
      put(at(d, h, m, 9), "\"program\":\"quorel\",\"operation\":\"cancel\",\"outcome\":\"ok\",\"code\":1")
    }
    function room() { return (81 + rnd(3)) pad(1 + rnd(20)) }
    BEGIN {
      seed = 20261208; cardno = 10000100
      split("13 14 14 15 15 15 16 16 16 17 17 18 19 20 21 22", arrive, " ")
      split("7 8 8 9 9 10 10 10 11 11 11 12", depart, " ")
      for (d = 0; d < 6; d++) {
        n = 9 + rnd(8) + (d == 4 || d == 5 ? 6 : 0)
        for (i = 0; i < n; i++) {
          r = room(); h = arrive[1 + rnd(16)]; m = rnd(55)
          card(r, d, 1 + rnd(3), h, m, 10, "")
          if (rnd(10) < 3)
            card(r, d, 1, h, m + 1, 40, "")
        }
        n = 7 + rnd(8)
        for (i = 0; i < n; i++)
          leave(room(), d, depart[1 + rnd(12)], rnd(59))
        k = 2 + rnd(3)
        for (i = 0; i < k; i++) {
          h = 8 + rnd(12); m = rnd(59)
          cardno++
          put(at(d, h, m, 1), "\"program\":\"read\",\"operation\":\"read\",\"outcome\":\"ok\",\"card_no\":\"" cardno "\",\"code\":0")
          put(at(d, h, m, 2), "\"program\":\"read\",\"operation\":\"report\",\"outcome\":\"" (d == 3 && i == 0 ? "failed\",\"door\":\"010203\",\"pms_status\":503" : "ok\",\"door\":\"010203\",\"pms_status\":200"))
        }
      }
      card("8107", 1, 2, 15, 12, 3, "nocard")
      card("8107", 1, 2, 15, 12, 20, "")
      card("8215", 2, 1, 16, 40, 0, "mismatch")
      card("8215", 2, 1, 16, 41, 0, "")
      card("8304", 3, 3, 18, 20, 0, "pmsaway")
      card("8311", 3, 1, 18, 22, 0, "pmsaway")
      put(at(5, 20, 5, 0), "\"program\":\"lock\",\"operation\":\"write\",\"outcome\":\"unknown\",\"room\":\"8119\",\"door\":\"" door("8119") "\"," stay(5, 2) ",\"detail\":\"编码库在写卡时异常退出\"")
      put(at(0, 10, 5, 0), "\"program\":\"Torvane\",\"operation\":\"write\",\"outcome\":\"ok\",\"card_no\":\"20000001\",\"code\":0")
      put(at(0, 10, 5, 30), "\"program\":\"Torvane\",\"operation\":\"read\",\"outcome\":\"ok\",\"card_no\":\"20000001\",\"code\":0")
      put(at(0, 10, 6, 0), "\"program\":\"Torvane\",\"operation\":\"cancel\",\"outcome\":\"ok\",\"card_no\":\"20000001\",\"code\":0")
    }' | LC_ALL=C sort | cut -f2- | awk -v folder="$1" '
      { print > (folder "/" (substr($0, 10, 10) < "2026-12-11" ? "journal.1.jsonl" : "journal.jsonl")) }'
}

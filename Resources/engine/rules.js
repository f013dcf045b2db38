// Local rules over one draft: leaked credentials, sensitive numbers, and the
// reminders (attachment, link, sign-off, pasted assistant text, banned phrases).
//
// Runs in JavaScriptCore on every pause in typing, so every pattern is found
// by a literal prefix or keyword first and then checked over a bounded body;
// no regex here has nested or unbounded quantifiers. Plain ES2015 only: an
// older engine that cannot parse a newer literal would lose the whole file.
var KestrelRules = (function () {
  'use strict';

  // ---------------------------------------------------------------------------
  // Tunables kept as data so they are easy to review and edit.

  // Phrases that should never go out: drafting leftovers that are embarrassing
  // or confusing to a recipient whatever the context.
  var BANNED = [
    { phrase: 'lorem ipsum', title: 'Filler text left in' },
    { phrase: 'do not send', title: '"Do not send" note left in' },
    { phrase: 'delete before sending', title: 'Drafting note left in' },
    { phrase: 'remove before sending', title: 'Drafting note left in' },
    { phrase: 'note to self', title: 'Note to self left in' },
    { phrase: 'TODO:', title: 'TODO note left in', exact: true },
    { phrase: 'FIXME', title: 'FIXME note left in', exact: true },
    { phrase: 'TBD:', title: 'TBD note left in', exact: true }
  ];

  // Whether a draft holds any of them at all: one search instead of one per phrase.
  function escapeRegExp(s) { return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }
  function anyOf(literals, flags) { return new RegExp(literals.map(escapeRegExp).join('|'), flags); }
  var BANNED_LOWER = anyOf(BANNED.filter(function (b) { return !b.exact; }).map(function (b) { return b.phrase.toLowerCase(); }));
  var BANNED_EXACT = anyOf(BANNED.filter(function (b) { return b.exact; }).map(function (b) { return b.phrase; }));

  var MAX_PER_RULE = 20;          // findings past this add nothing for the person
  var SIGNOFF_MIN_WORDS = 40;     // shorter e-mails often end without a name

  // ---------------------------------------------------------------------------
  // Small helpers.

  function isAlnum(c) {
    return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
  }
  function isDigit(c) { return c >= 48 && c <= 57; }
  function isTokenChar(c) { return isAlnum(c) || c === 95 || c === 45; } // also _ and -
  function isWordChar(c) { return isAlnum(c) || c === 95; }
  // What \s matches.
  function isSpaceCode(c) {
    if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
    return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
      c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }

  // Lower-case copy with the same length as the draft, so offsets found in it
  // are offsets in the draft. Curly apostrophes become straight ones.
  // The lint asks for the same copy right after the rules: keep the last one.
  var lowerMemo = { text: null, lower: null };
  function lowerSame(text) {
    if (lowerMemo.text === text) return lowerMemo.lower;
    var l = text.toLowerCase();
    if (l.length !== text.length) {
      var parts = new Array(text.length);
      for (var i = 0; i < text.length; i++) {
        var ch = text.charAt(i), lc = ch.toLowerCase();
        parts[i] = lc.length === 1 ? lc : ch;
      }
      l = parts.join('');
    }
    // indexOf answers at once for a draft held one byte a character, which cannot hold them.
    if (l.indexOf('\u2019') >= 0 || l.indexOf('\u2018') >= 0 || l.indexOf('\u02bc') >= 0) {
      l = l.replace(/[\u2018\u2019\u02bc]/g, "'");
    }
    lowerMemo.text = text; lowerMemo.lower = l;
    return l;
  }

  // indexOf for a literal that starts with common letters: looks for its
  // part from `anchor` on, which starts with a rarer one, and checks the rest.
  function indexOfAnchored(hay, needle, anchor, from) {
    var tail = needle.slice(anchor), head = needle.slice(0, anchor);
    for (var at = hay.indexOf(tail, from + anchor); at >= 0; at = hay.indexOf(tail, at + 1)) {
      if (hay.startsWith(head, at - anchor)) return at - anchor;
    }
    return -1;
  }

  // Characters by how often they occur in English prose, commonest first. A
  // literal is looked for from its rarest character, which a search passes
  // over quickly, and the part before it is checked in place: an indexOf that
  // starts with a common letter costs several times more on a draft without it.
  var BY_FREQUENCY = ' etaoinsrhldcumfpgwybvkxjqz';
  function rarestAt(literal) {
    var at = 0, rank = -1;
    for (var i = 0; i < literal.length; i++) {
      var r = BY_FREQUENCY.indexOf(literal.charAt(i));
      if (r < 0) return i;
      if (r > rank) { rank = r; at = i; }
    }
    return at;
  }
  function Literal(text) {
    this.text = text;
    this.anchor = rarestAt(text);
    this.head = text.slice(0, this.anchor);
    this.tail = text.slice(this.anchor);
  }
  // A draft full of that character (a pasted table of colons) would make the checks in place
  // cost more than a plain search: after a few misses the search goes on plainly.
  var ANCHOR_MISSES = 8;
  Literal.prototype.indexIn = function (hay, from) {
    var anchor = this.anchor, at = hay.indexOf(this.tail, (from || 0) + anchor);
    for (var misses = 0; at >= 0 && misses < ANCHOR_MISSES; misses++) {
      if (hay.startsWith(this.head, at - anchor)) return at - anchor;
      at = hay.indexOf(this.tail, at + 1);
    }
    return at < 0 ? -1 : hay.indexOf(this.text, at - anchor);
  };
  function literal(text) { return new Literal(text); }
  function holds(text) { var l = literal(text); return function (hay) { return l.indexIn(hay) >= 0; }; }

  // A hint must hold for every literal it stands in front of; a list that
  // grows past its hint fails at load, not in silence.
  function hintCovers(hint, literals) {
    literals.forEach(function (l) {
      if (!hint.test(l)) throw new Error('hint ' + hint + ' misses "' + l + '"');
    });
  }

  // The index Fix needs: the number of non-overlapping left-to-right
  // occurrences of `original` before the one that starts at `at`. Answers -1
  // when that search would step over `at` (the span overlaps an earlier copy).
  function occurrenceAt(text, original, at) {
    var n = 0, from = 0, i;
    while ((i = text.indexOf(original, from)) >= 0) {
      if (i === at) return n;
      if (i > at) return -1;
      n++;
      from = i + original.length;
    }
    return -1;
  }

  // Findings of one check. Rules scan `text`, which is the draft less the
  // invisible format characters; spans are mapped back to the draft when the
  // answer is made, so `original` is always the exact text Fix will replace.
  // At most MAX_PER_RULE risks and MAX_PER_RULE others are kept per rule, so
  // no number of warnings can push a risk out, and the work stays bounded.
  function Collector(text, draft, map) {
    this.text = text;
    this.draft = draft;
    this.map = map;
    this.entries = [];
    this.kept = {};
    this.spans = new SpanIndex();
  }
  // Adds a finding; with `at` and `original` it becomes a fixable span. A span
  // inside one already reported for the same rule is skipped: one leak, one row.
  Collector.prototype.add = function (id, level, title, detail, at, original, suggestion) {
    if (!this.room(id, level)) return false;
    var k = this.kept[id] || (this.kept[id] = { risk: 0, other: 0 });
    var bucket = level === 'risk' ? 'risk' : 'other';
    var e = { id: id, level: level, title: title, detail: detail, at: -1, original: null, suggestion: suggestion };
    if (original !== undefined && original !== null && original.length) {
      if (this.spans.within(at, at + original.length, id)) return false;
      e.at = at; e.original = original;
      this.spans.add(at, at + original.length, id);
    }
    k[bucket]++;
    this.entries.push(e);
    return true;
  };
  Collector.prototype.covered = function (at, end) { return this.spans.overlaps(at, end); };
  // Whether a finding of this rule and level could still be kept. Once a rule
  // holds MAX_PER_RULE risks its answer is settled.
  Collector.prototype.room = function (id, level) {
    var k = this.kept[id];
    return !k || (k.risk < MAX_PER_RULE && (level === 'risk' || k.other < MAX_PER_RULE));
  };
  Collector.prototype.full = function (id) {
    var k = this.kept[id];
    return !!k && k.risk >= MAX_PER_RULE;
  };
  // The answer: rules in the order they first reported, risks first within a
  // rule (the panel keeps one row per rule), at most MAX_PER_RULE each.
  Collector.prototype.findings = function () {
    var ids = [], byId = {}, i;
    for (i = 0; i < this.entries.length; i++) {
      var e = this.entries[i];
      if (!byId[e.id]) { byId[e.id] = { risk: [], other: [] }; ids.push(e.id); }
      (e.level === 'risk' ? byId[e.id].risk : byId[e.id].other).push(e);
    }
    var out = [];
    for (i = 0; i < ids.length; i++) {
      var list = byId[ids[i]].risk.concat(byId[ids[i]].other).slice(0, MAX_PER_RULE);
      for (var j = 0; j < list.length; j++) out.push(this.finding(list[j]));
    }
    return out;
  };
  Collector.prototype.finding = function (e) {
    var f = { id: e.id, level: e.level, title: e.title };
    if (e.detail) f.detail = e.detail;
    if (e.original === null) return f;
    var at = e.at, original = e.original;
    if (this.map) {
      at = this.map[e.at];
      original = this.draft.slice(at, this.map[e.at + e.original.length - 1] + 1);
    }
    var k = occurrenceAt(this.draft, original, at);
    f.original = original;
    // Fix could not reach a copy that overlaps an earlier one: point at the first, offer no fix.
    f.occurrence = k >= 0 ? k : 0;
    if (k >= 0 && e.suggestion !== undefined && e.suggestion !== null) f.suggestion = e.suggestion;
    return f;
  };

  // Reported spans, bucketed by position so that lookups stay cheap however
  // many findings a long draft produces.
  var SPAN_BUCKET = 256;
  function SpanIndex() { this.buckets = {}; }
  SpanIndex.prototype.add = function (at, end, id) {
    var span = [at, end, id];
    for (var b = Math.floor(at / SPAN_BUCKET); b <= Math.floor((end - 1) / SPAN_BUCKET); b++) {
      (this.buckets[b] || (this.buckets[b] = [])).push(span);
    }
  };
  SpanIndex.prototype.find = function (at, end, test) {
    for (var b = Math.floor(at / SPAN_BUCKET); b <= Math.floor((end - 1) / SPAN_BUCKET); b++) {
      var list = this.buckets[b];
      if (!list) continue;
      for (var i = 0; i < list.length; i++) if (test(list[i])) return true;
    }
    return false;
  };
  SpanIndex.prototype.within = function (at, end, id) {
    return this.find(at, end, function (sp) { return at >= sp[0] && end <= sp[1] && sp[2] === id; });
  };
  SpanIndex.prototype.overlaps = function (at, end) {
    return this.find(at, end, function (sp) { return at < sp[1] && end > sp[0]; });
  };

  // Characters that render as nothing but split a token: zero-width space,
  // joiners, direction marks and embeddings, isolates, word joiner, soft
  // hyphen, byte-order mark. Rules read the draft without them.
  var INVISIBLE = /[\u00ad\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/;
  function isInvisible(c) {
    return c === 0xad || c === 0x180e || c === 0xfeff || (c >= 0x200b && c <= 0x200f) ||
      (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069);
  }

  // The draft without invisible characters and, for each offset in it, the
  // offset in the draft; null when there is nothing to remove.
  function visibleText(draft) {
    if (!INVISIBLE.test(draft)) return null;
    var parts = [], map = [], from = 0;
    for (var i = 0; i < draft.length; i++) {
      if (!isInvisible(draft.charCodeAt(i))) { map.push(i); continue; }
      if (i > from) parts.push(draft.slice(from, i));
      from = i + 1;
    }
    parts.push(draft.slice(from));
    return { text: parts.join(''), map: map };
  }

  // Where the writer's own words are. On e-mail, ">" lines and the history
  // under a reply or forward header were written by someone else and have
  // already gone out; text typed below a quote is new, and a ">" inside a
  // fenced code block is code. In a chat box everything is being sent.
  // `from`: everything from there on is history with no new line after it.
  // `spans`: the quoted lines before `from`, as ordered [start, end) pairs.
  var HISTORY_HEADERS = [
    { needs: holds('message'), re: /(?:^|\n)[ \t]*-{2,}[ \t]*(?:original message|forwarded message)[ \t]*-{2,}/g },
    { needs: hasDateLabel,
      re: /(?:^|\n)[ \t]*(?:from|von|de): [^\n]{1,200}\r?\n[ \t]*(?:sent|date|gesendet|envoy\u00e9): /g },
    { needs: holds('forwarded'), re: /(?:^|\n)[ \t]*begin forwarded message:/g }
  ];
  var WROTE = literal('wrote:');
  // Whether the "Sent: " or "Date: " label of a forwarded header is there; its ": " is rare in
  // prose and found far faster than the label.
  // A ": " after any other letter ("password: ") is passed over without a look at the labels.
  var DATE_LABELS = ['sent', 'date', 'gesendet', 'envoy\u00e9'];
  var DATE_LABEL_ENDS = DATE_LABELS.map(function (l) { return l.charCodeAt(l.length - 1); });
  function hasDateLabel(lower) {
    for (var at = lower.indexOf(': '); at >= 0; at = lower.indexOf(': ', at + 1)) {
      if (DATE_LABEL_ENDS.indexOf(lower.charCodeAt(at - 1)) < 0) continue;
      for (var i = 0; i < DATE_LABELS.length; i++) {
        var label = DATE_LABELS[i];
        if (at >= label.length && lower.startsWith(label, at - label.length)) return true;
      }
    }
    return false;
  }

  function Quotes(text, lower, channel) {
    this.text = text;
    this.from = text.length;
    this.spans = [];
    if (channel !== 'email') return;
    var fences = codeFences(text);
    var headers = [];
    for (var i = 0; i < HISTORY_HEADERS.length; i++) {
      var hh = HISTORY_HEADERS[i];
      if (!hh.needs(lower)) continue;
      var at = firstOutside(hh.re, lower, fences);
      if (at >= 0) headers.push(at);
    }
    for (var w = WROTE.indexIn(lower); w >= 0; w = WROTE.indexIn(lower, w + 6)) {
      var ls = replyHeaderAt(lower, w);
      if (ls >= 0) headers.push(ls);
    }
    headers.sort(function (a, b) { return a - b; });
    for (var h = 0; h < headers.length && headers[h] < this.from; h++) {
      if (!inRanges(fences, headers[h])) this.header(headers[h]);
    }
    var gt = text.indexOf('>');
    if (gt >= 0 && gt < this.from) this.quotedLines(gt, fences);
    if (this.spans.length > 1) this.mergeSpans();
    this.trimTrailingHistory();
  }
  // A reply or forward header over ">" lines belongs to the quote, and text
  // after the quote is new; over anything else it opens history that runs
  // to the end. The header is its run of lines up to a blank one.
  Quotes.prototype.header = function (at) {
    var text = this.text, end = at;
    for (;;) {
      var le = text.indexOf('\n', end);
      if (le < 0) { end = text.length; break; }
      end = le;
      if (isBlank(text, le + 1, lineEndAt(text, le + 1)) || quoteMarkAt(text, le + 1) >= 0) break;
      end = le + 1;
    }
    var next = end;
    while (next < text.length && isSpaceCode(text.charCodeAt(next))) next++;
    if (quoteMarkAt(text, next) >= 0) this.addSpan(at, end);
    else this.from = at;
  };
  // Quoted lines: ">" first, after spaces or a commenter's initials ("BM>").
  // A line that introduces them ("Sam wrote:") and a short piece of a
  // quoted line that the wrapping broke off belong to them.
  Quotes.prototype.quotedLines = function (gt, fences) {
    var text = this.text;
    for (var at = gt; at >= 0 && at < this.from; at = text.indexOf('>', at + 1)) {
      var ls = lineStartAt(text, at);
      if (quoteMarkAt(text, ls) !== at) continue;
      var le = lineEndAt(text, at);
      if (!inRanges(fences, ls)) this.addSpan(introStart(text, ls), le);
      at = le;
    }
  };
  Quotes.prototype.addSpan = function (s, e) {
    var last = this.spans.length ? this.spans[this.spans.length - 1] : null;
    if (last && s >= last[0] && s <= last[1] + 1) { if (e > last[1]) last[1] = e; }
    else this.spans.push([s, e]);
  };
  // In order and joined: next to each other, or with only a short piece
  // of a wrapped quoted line between them.
  Quotes.prototype.mergeSpans = function () {
    var text = this.text, spans = this.spans.sort(function (a, b) { return a[0] - b[0]; }), out = [spans[0]];
    for (var i = 1; i < spans.length; i++) {
      var last = out[out.length - 1], gap = spans[i][0] - last[1];
      if (gap <= 1) last[1] = Math.max(last[1], spans[i][1]);
      else if (gap > 2 && gap <= 42 && text.indexOf('\n', last[1] + 1) === spans[i][0] - 1) last[1] = spans[i][1];
      else out.push(spans[i]);
    }
    this.spans = out;
  };
  // Blank and quoted lines at the end are history too: the writer's own text
  // ends with the last line of their own.
  Quotes.prototype.trimTrailingHistory = function () {
    var text = this.text, cut = this.from;
    while (cut > 0) {
      var lineEnd = text.charCodeAt(cut - 1) === 10 ? cut - 1 : cut;
      var ls = lineStartAt(text, lineEnd);
      if (!this.inSpan(ls) && !isBlank(text, ls, lineEnd)) break;
      cut = ls;
    }
    this.from = cut;
  };
  Quotes.prototype.inSpan = function (at) { return inRanges(this.spans, at); };
  Quotes.prototype.has = function (at) { return at >= this.from || inRanges(this.spans, at); };

  // The start of the line when the "wrote:" at `w` ends a reply header
  // ("On Tue, Sam wrote:"), or -1.
  function replyHeaderAt(lower, w) {
    var ls = lineStartAt(lower, w), s = ls;
    while (lower.charCodeAt(s) === 32 || lower.charCodeAt(s) === 9) s++;
    if (!lower.startsWith('on ', s) || w - s > 203) return -1;
    var e = w + 6;
    while (lower.charCodeAt(e) === 32 || lower.charCodeAt(e) === 9 || lower.charCodeAt(e) === 13) e++;
    return e === lower.length || lower.charCodeAt(e) === 10 ? ls : -1;
  }
  // The start of the line that holds `at` and its end, a line break belonging to the line it
  // ends. A call to JavaScriptCore's lastIndexOf or indexOf costs as much as reading some twenty
  // characters, and most lines asked about are short or asked about near their ends: the first
  // characters are read in place.
  var NEAR_LINE = 16;
  function lineStartAt(text, at) {
    for (var i = at, stop = Math.max(0, at - NEAR_LINE); i > stop; i--) if (text.charCodeAt(i - 1) === 10) return i;
    return at > NEAR_LINE ? text.lastIndexOf('\n', at - NEAR_LINE - 1) + 1 : 0;
  }
  function lineEndAt(text, at) {
    for (var i = at, stop = Math.min(text.length, at + NEAR_LINE); i < stop; i++) if (text.charCodeAt(i) === 10) return i;
    if (i >= text.length) return text.length;
    var le = text.indexOf('\n', i);
    return le < 0 ? text.length : le;
  }
  // The offset of the ">" that quotes the line starting at `ls`, or -1.
  function quoteMarkAt(text, ls) {
    var i = ls;
    while (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9) i++;
    var j = i;
    while (j < i + 4 && isAlnum(text.charCodeAt(j))) j++;
    if (j > i && (j === i + 4 || !/[A-Za-z]/.test(text.slice(i, j)))) return -1;
    return text.charCodeAt(j) === 62 && text.charCodeAt(j + 1) !== 61 ? j : -1;
  }
  // Where the quote that starts at line `ls` begins: the line before it
  // when that line ends with ":" and introduces it.
  function introStart(text, ls) {
    for (var at = ls, tries = 0; tries < 2 && at >= 2; tries++) {
      // The line without its trailing spaces, read in place: a pattern anchored at the end tries
      // every offset of the line.
      var prev = lineStartAt(text, at - 1), end = at - 1;
      while (end > prev && isSpaceCode(text.charCodeAt(end - 1))) end--;
      if (end > prev) {
        return end - prev <= 200 && text.charCodeAt(end - 1) === 58 && quoteMarkAt(text, prev) < 0 ? prev : ls;
      }
      at = prev;  // one blank line may stand between them
    }
    return ls;
  }

  function trimmed(text, s, e) {
    while (s < e && isSpaceCode(text.charCodeAt(s))) s++;
    while (e > s && isSpaceCode(text.charCodeAt(e - 1))) e--;
    return text.slice(s, e);
  }
  function isBlank(text, s, e) {
    for (var i = s; i < e; i++) if (!isSpaceCode(text.charCodeAt(i))) return false;
    return true;
  }
  // Whether `at` lies in one of ordered, disjoint [start, end) ranges.
  function inRanges(ranges, at) {
    var lo = 0, hi = ranges.length - 1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (at < ranges[mid][0]) hi = mid - 1;
      else if (at >= ranges[mid][1]) lo = mid + 1;
      else return true;
    }
    return false;
  }
  // The stretches between "```" fence lines.
  function codeFences(text) {
    var fences = [], open = -1;
    for (var at = text.indexOf('```'); at >= 0; at = text.indexOf('```', at + 3)) {
      var ls = at;
      while (ls > 0 && (text.charCodeAt(ls - 1) === 32 || text.charCodeAt(ls - 1) === 9)) ls--;
      if (ls > 0 && text.charCodeAt(ls - 1) !== 10) continue;
      if (open < 0) { open = ls; continue; }
      var le = text.indexOf('\n', at);
      fences.push([open, le < 0 ? text.length : le]);
      open = -1;
    }
    if (open >= 0) fences.push([open, text.length]);
    return fences;
  }
  function firstOutside(re, lower, fences) {
    re.lastIndex = 0;
    for (var m; (m = re.exec(lower));) {
      var at = m.index + (m[0].charAt(0) === '\n' ? 1 : 0);
      if (!inRanges(fences, at)) return at;
    }
    return -1;
  }

  // The quote model of one check; the lint asks for the same draft right
  // before the rules: keep the last one.
  var quotesMemo = { text: null, channel: null, quotes: null };
  function quotesOf(text, lower, channel) {
    if (quotesMemo.text !== text || quotesMemo.channel !== channel) {
      quotesMemo.text = text; quotesMemo.channel = channel;
      quotesMemo.quotes = new Quotes(text, lower, channel);
    }
    return quotesMemo.quotes;
  }

  // The last match of a global regex before a position, for positions that
  // only move forward.
  function LastBefore(text, re) { this.text = text; this.re = re; this.last = -1; this.next = null; re.lastIndex = 0; }
  LastBefore.prototype.before = function (pos) {
    for (;;) {
      if (this.next === null) this.next = this.re.exec(this.text) || false;
      if (!this.next || this.next.index >= pos) return this.last;
      this.last = this.next.index;
      this.next = null;
    }
  };

  // The first offset of `needle` at or after a position, for positions that
  // only move forward: one pass over the text however often it is asked.
  function NextIndex(text, needle) { this.text = text; this.needle = needle; this.at = -2; }
  NextIndex.prototype.from = function (pos) {
    if (this.at === -1 || (this.at >= pos)) return this.at >= pos ? this.at : -1;
    this.at = this.text.indexOf(this.needle, pos);
    return this.at;
  };

  // ---------------------------------------------------------------------------
  // Credential filters.

  var PLACEHOLDER_WORDS = ['example', 'sample', 'dummy', 'placeholder', 'your_', 'your-', 'yourkey',
    'yourtoken', 'yourapi', 'yoursecret', 'redacted', 'changeme', 'change_me', 'xxxx', '****',
    '\u2022\u2022', '...', '\u2026', '<', '>', '{{', '${', 'insert', 'fake', 'replace_me', 'replaceme',
    'notreal', 'not_real', 'not-a-real', 'secret_here', 'token_here', 'key_here', 'goes_here', 'tbd',
    'tokenhere', 'keyhere', 'replace_with', 'replace-with', 'replacewith', 'secrethere', 'randomstring', 'random_string', 'yourpassword', 'your_password'];

  var PLACEHOLDER_RE = anyOf(PLACEHOLDER_WORDS, 'i');

  // A stand-in word written as a word ("example", "EXAMPLE", "yourApiKey");
  // the same letters in random case ("lFaKe") are part of a real key.
  function isPlaceholder(v) {
    var m = PLACEHOLDER_RE.exec(v);
    if (m && !/[A-Z][a-z][A-Z]/.test(m[0])) return true;
    var c0 = v.charAt(0);
    if (c0 === '$' || (c0 === '%' && v.charAt(v.length - 1) === '%')) return true;
    return false;
  }

  // One character repeated, or nearly: "aaaa", "0000", "xXxX"; or mostly long
  // runs of one character ("5555555dAAAAA7777777aaaaaaaa").
  var seenMark = new Uint32Array(65536), seenStamp = 0;
  function lowVariety(v) {
    if (v.length >= 3 && oneCharRepeated(v)) return true;
    if (v.length < 8) return false;
    var distinct = 0, maxRun = 0, run = 0, prev = -1;
    seenStamp++;
    for (var i = 0; i < v.length; i++) {
      var c = v.charCodeAt(i);
      if (c >= 65 && c <= 90) c += 32;
      if (seenMark[c] !== seenStamp) { seenMark[c] = seenStamp; distinct++; }
      run = c === prev ? run + 1 : 1;
      if (run > maxRun) maxRun = run;
      prev = c;
    }
    return distinct <= 3 || maxRun * 2 >= v.length || longRuns(v) * 10 >= v.length * 7;
  }

  // What /^(.)\1+$/ tests, without a back-reference (which JavaScriptCore
  // runs in its interpreter).
  function oneCharRepeated(v) {
    var c = v.charCodeAt(0);
    if (v.length < 2 || c === 10 || c === 13 || c === 0x2028 || c === 0x2029) return false;
    for (var i = 1; i < v.length; i++) if (v.charCodeAt(i) !== c) return false;
    return true;
  }

  // Characters in runs of five or more of the same one.
  function longRuns(v) {
    var total = 0, run = 1;
    for (var i = 1; i <= v.length; i++) {
      if (i < v.length && v.charCodeAt(i) === v.charCodeAt(i - 1)) { run++; continue; }
      if (run >= 5) total += run;
      run = 1;
    }
    return total;
  }

  // "abcdef…", "0123…", "1234567890abcdef": straight runs typed as stand-ins.
  function sequential(v) {
    if (v.length < 8) return false;
    var steps = 0;
    for (var i = 1; i < v.length; i++) {
      var d = v.charCodeAt(i) - v.charCodeAt(i - 1);
      if (d === 1 || d === -1 || d === 0) steps++;
    }
    return steps >= (v.length - 1) * 0.9;
  }

  function entropy(v) {
    var f = {}, n = v.length, h = 0;
    for (var i = 0; i < n; i++) f[v.charAt(i)] = (f[v.charAt(i)] || 0) + 1;
    for (var k in f) { var p = f[k] / n; h -= p * Math.log(p) / Math.LN2; }
    return h;
  }

  var UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

  // Whether a value after a key name looks machine-made rather than a word,
  // an identifier in code or a path. Used only after a keyword made it plausible.
  function randomish(v) {
    if (v.length < 10) return false;
    if (UUID_RE.test(v)) return false;
    if (/^[a-z]+[0-9]{1,4}$/i.test(v)) return false;                 // word plus a number
    if (/[\/\\]/.test(v) && /\.[a-z]{2,4}$/i.test(v)) return false;   // a path
    if (/^[a-z_]+\.[a-z_.]+$/i.test(v)) return false;                 // dotted identifier
    if (/\d+\.\d+\.\d+/.test(v)) return false;                       // a version number
    var parts = v.split(/[-_.:]/), wordy = 0;
    for (var pi = 0; pi < parts.length; pi++) if (/^[a-z]{3,}$/i.test(parts[pi]) && parts[pi].length <= 12) wordy++;
    if (wordy >= 2 && parts.length >= 3) return false;                  // words joined by dashes
    var d = 0, u = 0, lo = 0, sym = 0, humps = 0;
    for (var i = 0; i < v.length; i++) {
      var c = v.charCodeAt(i);
      if (isDigit(c)) d++;
      else if (c >= 65 && c <= 90) { u++; if (i > 0 && v.charCodeAt(i - 1) >= 97 && v.charCodeAt(i - 1) <= 122) humps++; }
      else if (c >= 97 && c <= 122) lo++;
      else sym++;
    }
    var h = entropy(v);
    if (d >= 2 && (u + lo) >= 2) return h >= 2.8;
    // Letters only: random mixed case changes case often; camelCase rarely.
    if (d === 0 && u >= 3 && lo >= 3 && v.length >= 16) return humps * 5 >= v.length && h >= 3.5;
    if (d >= 8 && u + lo === 0) return false; // a plain number
    return false;
  }

  function redact(v) {
    // Enough to recognise which key it was, nothing that can be used.
    var keep = v.length > 12 ? 4 : 2;
    return v.slice(0, keep) + '\u2026';
  }

  // GitHub- and npm-style tokens end in six base62 characters: the CRC32 of
  // the thirty random characters before them.
  var CRC_TABLE = (function () {
    var t = [];
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = (c & 1) ? (0xedb88320 ^ (c >>> 1)) : (c >>> 1);
      t[n] = c >>> 0;
    }
    return t;
  })();
  var B62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
  function crc32(s) {
    var c = -1;
    for (var i = 0; i < s.length; i++) c = (c >>> 8) ^ CRC_TABLE[(c ^ s.charCodeAt(i)) & 255];
    return (c ^ -1) >>> 0;
  }
  function base62Check(body) {
    var n = crc32(body.slice(0, 30)), s = '';
    while (n > 0) { s = B62.charAt(n % 62) + s; n = Math.floor(n / 62); }
    while (s.length < 6) s = '0' + s;
    return s === body.slice(30);
  }

  function b64decode(s) {
    var A = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    s = s.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
    var out = '', buf = 0, bits = 0;
    for (var i = 0; i < s.length && i < 4096; i++) {
      var v = A.indexOf(s.charAt(i));
      if (v < 0) return null;
      buf = (buf << 6) | v; bits += 6;
      if (bits >= 8) { bits -= 8; out += String.fromCharCode((buf >> bits) & 255); }
    }
    return out;
  }

  // ---------------------------------------------------------------------------
  // Provider formats: literal prefix, then a bounded body checked in place.
  // body: sticky regex run right after the prefix; it must end at a non-token
  // character. left: characters allowed right before the prefix (default: not a
  // word character). level: "risk" unless the format is only an identifier or
  // a test credential.

  function P(name, prefix, body, opts) {
    opts = opts || {};
    return {
      name: name, prefix: prefix, body: new RegExp(body, 'y'), level: opts.level || 'risk', fixed: /^[^{]*\{\d+\}$/.test(body),
      check: opts.check || null, ci: !!opts.ci, ctx: opts.ctx || null, seqOK: !!opts.seqOK,
      end: opts.end || isTokenChar, noPlaceholder: !!opts.noPlaceholder, run: ClassRun.of(body)
    };
  }

  // A body that is one ASCII class repeated ("[A-Za-z0-9_-]{30,80}") ends
  // where the run of its characters does, at most its longest length on.
  // The run is measured once and kept, so that markers repeated through one
  // long run of such characters do not each scan it again.
  function ClassRun(chars, min, max) {
    this.chars = chars; this.min = min; this.max = max;
    this.pass = -1; this.from = 0; this.to = 0;
  }
  ClassRun.of = function (body) {
    var m = /^(\[[A-Za-z0-9_~.+\/=-]+\])\{(\d+)(?:,(\d+))?\}$/.exec(body);
    if (!m) return null;
    var cls = new RegExp(m[1]), chars = new Uint8Array(128);
    for (var c = 0; c < 128; c++) chars[c] = cls.test(String.fromCharCode(c)) ? 1 : 0;
    return new ClassRun(chars, +m[2], m[3] === undefined ? +m[2] : +m[3]);
  };
  // Where the body starting at `at` ends, or -1 when it is too short.
  ClassRun.prototype.endFrom = function (text, at) {
    if (this.pass !== providerPass || at < this.from || at > this.to) {
      var to = at, c;
      while (to < text.length && (c = text.charCodeAt(to)) < 128 && this.chars[c]) to++;
      this.pass = providerPass; this.from = at; this.to = to;
    }
    var end = Math.min(this.to, at + this.max);
    return end - at >= this.min ? end : -1;
  };

  var ALNUM = '[A-Za-z0-9]', B64URL = '[A-Za-z0-9_-]';

  function githubCheck(v, prefixLen) {
    var body = v.slice(prefixLen);
    return base62Check(body) ? 'risk' : (randomish(body) ? 'warn' : null);
  }

  // Keys published in SDK samples and documentation, where thousands of
  // copies exist: not a leak of anything.
  var KNOWN_PUBLIC_KEYS = {};
  ['AIzaSyAnLA7NfeLquW1tJFpx_eQCxoX-oo6YyIs', 'AIzaSyCkEhVjf3pduRDt6d1yKOMitrUEke8agEM',
    'AIzaSyDMAScliyLx7F0NPDEJi1QmyCgHIAODrlU', 'AIzaSyD3asb-2pEZVqMkmL6M9N6nHZRR_znhrh0',
    'AIzayDNSXIbFmlXbIE6mCzDLQAqITYefhixbX4A', 'AIzaSyAdOS2zB6NCsk1pCdZ4-P6GBdi_UUPwX7c',
    'AIzaSyASWm6HmTMdYWpgMnjRBjxcQ9CKctWmLd4', 'AIzaSyANUvH9H9BsUccjsu2pCmEkOPjjaXeDQgY',
    'AIzaSyA5_iVawFQ8ABuTZNUdcwERLJv_a_p4wtM', 'AIzaSyA4UrcGxgwQFTfaI3no3t7Lt1sjmdnP5sQ',
    'AIzaSyDSb51JiIcB6OJpwwMicseKRhhrOq1cS7g', 'AIzaSyBF2RrAIm4a0mO64EShQfqfd2AFnzAvvuU',
    'AIzaSyBcE-OOIbhjyR83gm4r2MFCu4MJmprNXsw', 'AIzaSyB8qGxt4ec15vitgn44duC5ucxaOi4FmqE',
    'AIzaSyA8vmApnrHNFE0bApF4hoZ11srVL_n0nvY'].forEach(function (k) { KNOWN_PUBLIC_KEYS[k] = 1; });

  var PROVIDERS = [
    P('AWS access key ID', 'AKIA', '[A-Z2-7]{16}', { level: 'warn' }),
    P('AWS temporary access key ID', 'ASIA', '[A-Z2-7]{16}', { level: 'warn' }),
    P('AWS access key ID', 'ABIA', '[A-Z2-7]{16}', { level: 'warn' }),
    P('AWS access key ID', 'ACCA', '[A-Z2-7]{16}', { level: 'warn' }),
    P('Google API key', 'AIza', B64URL + '{35}', { check: function (v) { return KNOWN_PUBLIC_KEYS[v] ? null : 'risk'; } }),
    P('Google OAuth client secret', 'GOCSPX-', B64URL + '{28}'),
    P('Google OAuth access token', 'ya29.', B64URL + '{20,2000}'),
    P('DigitalOcean token', 'dop_v1_', '[a-f0-9]{64}'),
    P('DigitalOcean token', 'doo_v1_', '[a-f0-9]{64}'),
    P('DigitalOcean token', 'dor_v1_', '[a-f0-9]{64}'),
    P('Alibaba Cloud AccessKey ID', 'LTAI', ALNUM + '{12,24}'),
    P('Heroku API key', 'HRKU-', B64URL + '{30,80}'),
    P('HashiCorp Vault token', 'hvs.', B64URL + '{24,300}'),
    P('HashiCorp Vault batch token', 'hvb.', B64URL + '{24,400}'),
    P('Terraform Cloud token', '.atlasv1.', B64URL + '{60,70}'),
    P('Databricks token', 'dapi', '[a-f0-9]{32}(?:-[0-9])?'),
    P('Doppler token', 'dp.pt.', ALNUM + '{40,44}'),
    P('Doppler token', 'dp.st.', '(?:[a-z0-9_-]{2,35}\\.)?' + ALNUM + '{40,44}'),
    P('Doppler token', 'dp.sa.', ALNUM + '{40,44}'),
    P('Doppler token', 'dp.ct.', ALNUM + '{40,44}'),
    P('Doppler token', 'dp.scim.', ALNUM + '{40,44}'),
    P('Doppler token', 'dp.audit.', ALNUM + '{40,44}'),
    P('Pulumi access token', 'pul-', '[a-f0-9]{40}'),
    P('Grafana service-account token', 'glsa_', ALNUM + '{32}_[A-Fa-f0-9]{8}'),
    P('Grafana Cloud token', 'glc_', '[A-Za-z0-9+/]{32,400}={0,2}'),
    P('GitHub token', 'ghp_', ALNUM + '{36}', { check: githubCheck }),
    P('GitHub token', 'gho_', ALNUM + '{36}', { check: githubCheck }),
    P('GitHub token', 'ghu_', ALNUM + '{36}', { check: githubCheck }),
    P('GitHub token', 'ghs_', ALNUM + '{36}', { check: githubCheck }),
    P('GitHub app installation token', 'ghs_', '[0-9]{1,12}_eyJ[A-Za-z0-9_-]{10,2000}\\.eyJ[A-Za-z0-9_-]{10,4000}\\.[A-Za-z0-9_-]{20,1000}'),
    P('GitHub token', 'ghr_', ALNUM + '{36}', { check: githubCheck }),
    P('GitHub fine-grained token', 'github_pat_', ALNUM + '{22}_' + ALNUM + '{59}'),
    P('GitLab token', 'glpat-', B64URL + '{20,300}'),
    P('GitLab token', 'gldt-', B64URL + '{20,300}'),
    P('GitLab token', 'glrt-', B64URL + '{20,300}'),
    P('GitLab token', 'glptt-', '[A-Za-z0-9_-]{20,300}'),
    P('GitLab token', 'glcbt-', B64URL + '{20,300}'),
    P('GitLab token', 'glft-', B64URL + '{20,300}'),
    P('GitLab token', 'glsoat-', B64URL + '{20,300}'),
    P('GitLab token', 'glagent-', B64URL + '{50,300}'),
    P('GitLab token', 'gloas-', B64URL + '{20,300}'),
    P('GitLab token', 'glimt-', B64URL + '{20,300}'),
    P('GitLab token', 'glffct-', B64URL + '{20,300}'),
    P('GitLab runner token', 'GR1348941', B64URL + '{20}'),
    P('Atlassian API token', 'ATATT3', '[A-Za-z0-9_=-]{150,250}'),
    P('Bitbucket app password', 'ATBB', ALNUM + '{28,40}'),
    P('npm token', 'npm_', ALNUM + '{36}', { check: githubCheck }),
    P('PyPI token', 'pypi-AgEIcHlwaS5vcmc', B64URL + '{50,1200}'),
    P('PyPI token', 'pypi-AgENdGVzdC5weXBpLm9yZw', B64URL + '{50,1200}'),
    P('RubyGems key', 'rubygems_', '[a-f0-9]{48}'),
    P('Docker Hub token', 'dckr_pat_', B64URL + '{27}'),
    P('Docker Hub token', 'dckr_oat_', B64URL + '{32}'),
    P('Hugging Face token', 'hf_', ALNUM + '{34}'),
    P('Hugging Face token', 'api_org_', ALNUM + '{34}'),
    P('Postman API key', 'PMAK-', '[a-f0-9]{24}-[a-f0-9]{34}'),
    P('Linear API key', 'lin_api_', ALNUM + '{40}'),
    P('Notion token', 'ntn_', '[0-9]{11}' + ALNUM + '{35}'),
    P('Sentry token', 'sntryu_', '[a-f0-9]{64}'),
    P('Sentry token', 'sntrys_eyJ', '[A-Za-z0-9+/=_]{50,400}'),
    P('Shopify token', 'shpat_', ALNUM + '{32,64}'),
    P('Shopify token', 'shpca_', ALNUM + '{32,64}'),
    P('Shopify token', 'shppa_', ALNUM + '{32,64}'),
    P('Shopify token', 'shpss_', ALNUM + '{32,64}'),
    P('Slack token', 'xoxb-', '[0-9]{8,14}-[A-Za-z0-9-]{10,200}'),
    P('Slack token', 'xoxp-', '[0-9]{8,14}-[A-Za-z0-9-]{10,200}'),
    P('Slack token', 'xoxa-', '[0-9][A-Za-z0-9-]{14,200}'),
    P('Slack token', 'xoxr-', '[0-9][A-Za-z0-9-]{14,200}'),
    P('Slack token', 'xoxs-', '[0-9][A-Za-z0-9-]{14,200}'),
    P('Slack token', 'xoxo-', '[0-9][A-Za-z0-9-]{14,200}'),
    P('Slack token', 'xoxe.xox', '[bp]-[0-9][A-Za-z0-9-]{14,250}'),
    P('Slack token', 'xoxe-', '[0-9][A-Za-z0-9-]{30,250}'),
    P('Slack app token', 'xapp-', '[0-9]-[A-Za-z0-9-]{30,200}'),
    P('Slack webhook', 'hooks.slack.com/services/', 'T[A-Z0-9]{6,12}/B[A-Z0-9]{6,12}/' + ALNUM + '{20,30}'),
    P('Slack webhook', 'hooks.slack.com/workflows/', 'T[A-Z0-9]{6,12}/A[A-Z0-9]{6,12}/[0-9]{10,20}/' + ALNUM + '{20,40}'),
    P('Discord webhook', 'discord.com/api/webhooks/', '[0-9]{17,20}/' + B64URL + '{60,80}'),
    P('Discord webhook', 'discordapp.com/api/webhooks/', '[0-9]{17,20}/' + B64URL + '{60,80}'),
    P('Teams webhook', '.webhook.office.com/webhookb2/', '[A-Za-z0-9@/-]{60,200}', { end: function (c) { return isAlnum(c) || c === 45 || c === 47 || c === 64; } }),
    P('SendGrid API key', 'SG.', B64URL + '{22}\\.' + B64URL + '{43}'),
    P('Firebase server key', 'AAAA', B64URL + '{7}:' + B64URL + '{130,160}'),
    P('Stripe secret key', 'sk_live_', ALNUM + '{20,247}', { check: function () { return 'risk'; } }),
    P('Stripe test key', 'sk_test_', ALNUM + '{20,247}', { level: 'warn' }),
    P('Stripe restricted key', 'rk_live_', ALNUM + '{20,247}'),
    P('Stripe test key', 'rk_test_', ALNUM + '{20,247}', { level: 'warn' }),
    P('Stripe webhook secret', 'whsec_', '[A-Za-z0-9+/]{32,100}={0,2}'),
    P('Square token', 'sq0atp-', B64URL + '{22}'),
    P('Square secret', 'sq0csp-', B64URL + '{43}'),
    P('Square token', 'EAAA', '[A-Za-z0-9_+=-]{60}'),
    P('PayPal/Braintree token', 'access_token$production$', '[0-9a-z]{16}\\$[0-9a-f]{32}'),
    P('PayPal/Braintree token', 'access_token$sandbox$', '[0-9a-z]{16}\\$[0-9a-f]{32}', { level: 'warn' }),
    P('Anthropic API key', 'sk-ant-', '[a-z]{3,6}[0-9]{2}-' + B64URL + '{93}AA'),
    P('OpenRouter key', 'sk-or-v1-', '[a-f0-9]{64}'),
    P('OpenAI API key', 'sk-proj-', B64URL + '{40,300}'),
    P('OpenAI API key', 'sk-svcacct-', B64URL + '{40,300}'),
    P('OpenAI API key', 'sk-admin-', B64URL + '{40,300}'),
    // Any "sk-" followed by a long run of letters and digits is an API secret
    // (OpenAI legacy, DeepSeek and many others); keys can look sequential.
    P('API secret key', 'sk-', ALNUM + '{32,200}', { seqOK: true }),
    P('Groq API key', 'gsk_', ALNUM + '{52}'),
    P('xAI API key', 'xai-', '[A-Za-z0-9_]{80}'),
    P('Perplexity API key', 'pplx-', ALNUM + '{48}'),
    P('Replicate token', 'r8_', B64URL + '{37}'),
    P('LangSmith key', 'lsv2_pt_', '[a-f0-9]{32}_[a-f0-9]{10}'),
    P('LangSmith key', 'lsv2_sk_', '[a-f0-9]{32}_[a-f0-9]{10}'),
    P('Pinecone key', 'pcsk_', ALNUM + '{4,8}_' + ALNUM + '{50,70}'),
    P('age secret key', 'AGE-SECRET-KEY-1', '[QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L]{58}'),
    P('1Password secret key', 'A3-', '[A-Z0-9]{6}-(?:[A-Z0-9]{11}|[A-Z0-9]{6}-[A-Z0-9]{5})-[A-Z0-9]{5}-[A-Z0-9]{5}-[A-Z0-9]{5}'),
    P('1Password service token', 'ops_eyJ', '[A-Za-z0-9+/=_-]{100,3000}'),
    P('Tailscale key', 'tskey-', '[a-z]+-' + ALNUM + '{6,20}-' + ALNUM + '{20,60}'),
    P('Vercel token', 'vcp_', ALNUM + '{24,60}'),
    P('Cloudflare token', 'cfat_', ALNUM + '{40}[a-f0-9]{8}'),
    P('Figma token', 'figd_', B64URL + '{40,60}'),
    P('Mapbox secret token', 'sk.eyJ', B64URL + '{10,300}\\.' + B64URL + '{10,60}'),
    P('Twilio API key', 'SK', '[a-f0-9]{32}', { level: 'warn', check: function (v) { return /[0-9]/.test(v) && /[a-f]/.test(v) ? 'warn' : null; } }),
    P('Azure AD client secret', 'Q~', '[A-Za-z0-9_~.-]{31,34}', { check: null }),
    P('Shippo token', 'shippo_live_', '[a-f0-9]{40}'),
    P('New Relic key', 'NRAK-', '[A-Z0-9]{27}'),
    P('Fly.io token', 'fo1_', B64URL + '{43}'),
    P('Planetscale token', 'pscale_tkn_', B64URL + '{32,64}'),
    P('Planetscale password', 'pscale_pw_', B64URL + '{32,64}'),
    P('Supabase token', 'sbp_', '[a-f0-9]{40}'),
    P('Netlify token', 'nfp_', ALNUM + '{36,40}'),
    P('Airtable token', 'pat', '[A-Za-z0-9]{14}\\.[a-f0-9]{64}'),
    P('Mailgun key', 'key-', '[a-f0-9]{32}', { ctx: /mailgun/ }),
    P('Contentful token', 'CFPAT-', B64URL + '{43}'),
    P('Dynatrace token', 'dt0c01.', '[A-Z0-9]{24}\\.[A-Z0-9]{64}'),
    P('Adafruit key', 'aio_', ALNUM + '{28}'),
    P('Frame.io token', 'fio-u-', B64URL + '{64}'),
    P('Prefect key', 'pnu_', ALNUM + '{36}'),
    P('Readme key', 'rdme_', '[a-z0-9]{70}'),
    P('Scalingo token', 'tk-us-', B64URL + '{48}'),
    P('Snyk token', 'snyk_', B64URL + '{20,80}'),
    P('Octopus key', 'API-', '[A-Z0-9]{26}'),
    P('Clojars token', 'CLOJARS_', '[a-z0-9]{60}'),
    P('Duffel token', 'duffel_live_', B64URL + '{43}'),
    P('EasyPost key', 'EZAK', ALNUM + '{54}'),
    P('Flutterwave key', 'FLWSECK-', '[a-f0-9]{32}-X'),
    P('Typeform token', 'tfp_', '[A-Za-z0-9_.=-]{59}'),
    P('Beamer key', 'b_', '[A-Za-z0-9=_-]{44}', { ctx: /beamer/ }),
    P('Linear client secret', 'lin_oauth_', '[a-f0-9]{64}'),
    P('Facebook access token', 'EAA', ALNUM + '{90,400}'),
    P('Fly.io token', 'FlyV1 fm', '[12]r?_[A-Za-z0-9+/=,_-]{100,3000}'),
    P('Cloudflare Origin CA key', 'v1.0-', '[a-f0-9]{24}-[a-f0-9]{146}'),
    P('Infracost key', 'ico-', ALNUM + '{32}'),
    P('Intra42 secret', 's-s4t2ud-', '[a-f0-9]{64}'),
    P('Intra42 secret', 's-s4t2af-', '[a-f0-9]{64}'),
    P('SonarQube token', 'squ_', ALNUM + '{40}'),
    P('SonarQube token', 'sqp_', ALNUM + '{40}'),
    P('SonarQube token', 'sqa_', ALNUM + '{40}'),
    P('Vault token', 's.', ALNUM + '{24}', { check: function (v) { return /[0-9]/.test(v) && /[a-z]/.test(v) && /[A-Z]/.test(v) ? 'risk' : null; } }),
    P('Sourcegraph token', 'sgp_', '(?:local_|[a-fA-F0-9]{16}_)?[a-fA-F0-9]{40}'),
    P('Stripe restricted key', 'rk_prod_', ALNUM + '{20,247}'),
    P('Stripe secret key', 'sk_prod_', ALNUM + '{20,247}'),
    P('Cloudinary URL', 'cloudinary://', '[0-9]{10,20}:[A-Za-z0-9_-]{20,40}@[a-z0-9_-]{2,40}')
  ];

  // Azure secrets have their marker ("Q~") after four leading characters.
  function azureStart(text, at) {
    if (at < 4) return -1;
    var s = at - 4;
    for (var i = s; i < at - 1; i++) {
      var c = text.charCodeAt(i);
      if (!(isAlnum(c) || c === 95 || c === 126 || c === 46 || c === 45)) return -1;
    }
    if (!isDigit(text.charCodeAt(at - 1))) return -1;
    if (s > 0 && isTokenChar(text.charCodeAt(s - 1))) return -1;
    return s;
  }

  // A value followed by "...", "…", "#" or "*" was cut short or masked.
  function truncatedAt(text, end) {
    var c = text.charAt(end);
    return c === '\u2026' || c === '#' || c === '*' || text.substr(end, 3) === '...';
  }

  // Prefixes that start a word are looked up from one pass over the long
  // tokens of the draft (ordinary words are too short to be keys); the few
  // that sit inside a host name or after other characters are searched for.
  // A rarer part of each inner prefix: a cheap first test.
  var INNER_HINT = /v1\.|\.slack\.|\/webhooks\/|\.webhook\.|Q~|yV1|y:\/\//;
  // Providers by the codes of their first two characters, both ASCII (startKey): looked up at
  // every word start inside a long token, where cutting a string for a key would cost more.
  var BY_START = new Array(128 * 128).fill(null), INNER = [], INNER_ANY;
  function startKey(text, at) {
    var c0 = text.charCodeAt(at), c1 = text.charCodeAt(at + 1);
    return c0 < 128 && c1 < 128 ? c0 * 128 + c1 : -1;
  }
  (function () {
    for (var i = 0; i < PROVIDERS.length; i++) {
      var d = PROVIDERS[i];
      d.id = i;
      if (d.prefix.charAt(0) === '.' || d.prefix.indexOf('/') >= 0 || d.prefix === 'Q~' || d.prefix.indexOf(' ') >= 0) {
        INNER.push(d);
      } else {
        var k = startKey(d.prefix, 0);
        if (k < 0) throw new Error('prefix "' + d.prefix + '" has no ASCII start key');
        (BY_START[k] = BY_START[k] || []).push(d);
      }
    }
    INNER_ANY = anyOf(INNER.map(function (d) { return d.prefix; }));
    hintCovers(INNER_HINT, INNER.map(function (d) { return d.prefix; }));
  })();
  // Long tokens: a run of token characters from its first letter or digit, at
  // least 16 long. A loop over the runs, since a regex retries every start
  // inside each of the many short words of a draft.
  var TOKEN_CHARS = (function () {
    var t = new Uint8Array(128), i;
    for (i = 0; i < 128; i++) if (isAlnum(i)) t[i] = 2;
    '_-.~+/$:='.split('').forEach(function (ch) { t[ch.charCodeAt(0)] = 1; });
    return t;
  })();
  var LONG_TOKEN_MIN = 16;
  function tokenCharAt(text, i) {
    var c = text.charCodeAt(i);
    return c < 128 ? TOKEN_CHARS[c] : 0;
  }
  // The first long token at or after `from`, as [start, end]; null when none.
  // `from` is 0 or the end of a run. A run long enough to hold one holds the
  // character LONG_TOKEN_MIN - 1 places on, so ordinary words are stepped
  // over that many at a time.
  function longTokenFrom(text, from) {
    var n = text.length, i = from;
    while (i + LONG_TOKEN_MIN <= n) {
      var probe = i + LONG_TOKEN_MIN - 1;
      if (!tokenCharAt(text, probe)) { i = probe + 1; continue; }
      var start = probe, end = probe + 1;
      while (start > from && tokenCharAt(text, start - 1)) start--;
      while (end < n && tokenCharAt(text, end)) end++;
      var first = start;
      while (first < end && tokenCharAt(text, first) !== 2) first++;
      if (end - first >= LONG_TOKEN_MIN) return [first, end];
      i = end;
    }
    return null;
  }

  // The level a provider's checks give a value, or null; kept per draft, so
  // that a draft repeating one key thousands of times judges it once.
  var levelMemo = { pass: -1, levels: null };
  function providerLevel(d, value, body) {
    if (levelMemo.pass !== providerPass) { levelMemo.pass = providerPass; levelMemo.levels = Object.create(null); }
    var key = d.id + ':' + value;
    return key in levelMemo.levels ? levelMemo.levels[key] : (levelMemo.levels[key] = judgedLevel(d, value, body));
  }
  function judgedLevel(d, value, body) {
    if (isPlaceholder(body) || lowVariety(body)) return null;
    if (!d.seqOK && sequential(body)) return null;
    if (/EXAMPLE/.test(value)) return null;
    return d.check ? d.check(value, d.prefix.length) || null : d.level;
  }

  function tryProvider(d, text, lower, at, out, quotes) {
    var start = at;
    if (d.prefix === 'Q~') {
      start = azureStart(text, at);
      if (start < 0) return -1;
    } else if (d.prefix.charAt(0) !== '.' && d.prefix.indexOf('/') < 0 && at > 0) {
      // Not inside another word, file name or path.
      var pc = text.charCodeAt(at - 1);
      if (isWordChar(pc) || pc === 46 || pc === 45 || pc === 47) return -1;
    }
    var bodyAt = at + d.prefix.length, end;
    if (d.run) end = d.run.endFrom(text, bodyAt);
    else {
      d.body.lastIndex = bodyAt;
      end = d.body.test(text) ? d.body.lastIndex : -1;
    }
    if (end < 0) return -1;
    if (end < text.length && d.end(text.charCodeAt(end))) return -1;
    // A key cut short reads as ending in a dash; fixed-length keys may end in one.
    if (truncatedAt(text, end) || (!d.fixed && end > bodyAt && text.charCodeAt(end - 1) === 45)) return end;
    if (d.prefix === '.atlasv1.') {
      // 14 alphanumerics come before the marker.
      var s = at - 14;
      if (s < 0) return end;
      for (var q = s; q < at; q++) if (!isAlnum(text.charCodeAt(q))) return end;
      if (s > 0 && isTokenChar(text.charCodeAt(s - 1))) return end;
      start = s;
    }
    var value = text.slice(start, end), body = text.slice(bodyAt, end);
    if (d.ctx && !d.ctx.test(lower.slice(Math.max(0, start - 200), Math.min(lower.length, end + 200)))) return end;
    var level = providerLevel(d, value, body);
    if (!level) return end;
    if (quotes.has(start)) level = 'warn';
    out.add('secret', level, d.name + ' in message',
      'Anyone who reads this can use it. Send it through a password manager or a secret link instead.',
      start, value, redact(value));
    return end;
  }

  // Counts the scans, so that what is kept for one draft is known stale by a
  // number: comparing two equal drafts as strings reads all of both.
  var providerPass = 0;
  function scanProviders(text, lower, out, quotes) {
    providerPass++;
    for (var tok = longTokenFrom(text, 0); tok; tok = longTokenFrom(text, tok[1])) {
      var tokEnd = tok[1];
      // Word starts inside the token: after "=", ":" or "$" a new value begins.
      var pos = tok[0];
      while (pos >= 0 && pos < tokEnd) {
        var key = startKey(text, pos), list = key >= 0 ? BY_START[key] : null;
        if (list) {
          for (var i = 0; i < list.length; i++) {
            var d = list[i];
            if (!text.startsWith(d.prefix, pos)) continue;
            if (tryProvider(d, text, lower, pos, out, quotes) >= 0) break;
          }
        }
        var next = -1;
        for (var j = pos + 1; j < tokEnd; j++) {
          var c = text.charCodeAt(j);
          if (c === 61 || c === 58 || c === 36 || c === 47) { next = j + 1; break; }
        }
        pos = next;
      }
    }
    if (!INNER_HINT.test(text) || !INNER_ANY.test(text)) return;
    for (var p = 0; p < INNER.length; p++) {
      var dd = INNER[p], from = 0, at;
      while ((at = text.indexOf(dd.prefix, from)) >= 0) {
        var e = tryProvider(dd, text, lower, at, out, quotes);
        from = e > at ? e : at + dd.prefix.length;
      }
    }
  }

  // Hosts that make an AWS key ID a pair with a secret: "risk" then.
  var AWS_SECRET_CTX = /aws_secret_access_key|secret_?access_?key|secretaccesskey|aws.{0,20}secret|secret access key/;

  // Every name and every context below holds "secret".
  var SECRET = literal('secret');
  function scanAwsSecret(text, lower, out, quotes) {
    if (SECRET.indexIn(lower) < 0) return;
    var re = /aws_secret_access_key|secret_?access_?key|secret access key|aws[ _-]?secret/g, m;
    while ((m = re.exec(lower))) {
      // Allow a few words between the name and the value ("secret access key is ...").
      var seg = text.slice(re.lastIndex, Math.min(text.length, re.lastIndex + 80));
      var mm = /([A-Za-z0-9\/+]{40})(?![A-Za-z0-9\/+])/.exec(seg);
      if (!mm) continue;
      var val = mm[1], at = re.lastIndex + mm.index;
      if (at > 0 && /[A-Za-z0-9\/+]/.test(text.charAt(at - 1))) continue;
      if (isPlaceholder(val) || lowVariety(val) || /EXAMPLE/.test(val)) continue;
      if (!/[0-9]/.test(val) || !/[A-Z]/.test(val) || !/[a-z]/.test(val)) continue;
      out.add('secret', quotes.has(at) ? 'warn' : 'risk', 'AWS secret access key in message',
        'Anyone who reads this can use your AWS account. Rotate it and share it through a secrets manager.',
        at, val, redact(val));
    }
  }

  // Private key blocks: the header alone is enough. PEM bodies are never
  // matched by a regex; only the header line is.
  function scanPrivateKeys(text, out, quotes) {
    var from = 0, at, nextEnd = new NextIndex(text, '-----END');
    while ((at = text.indexOf('-----BEGIN ', from)) >= 0) {
      from = at + 11;
      var close = text.substr(from, 45).indexOf('-----');
      if (close < 0) continue;
      close += from;
      var label = text.slice(from, close);
      if (!/PRIVATE KEY( BLOCK)?$/.test(label)) continue;
      var header = text.slice(at, close + 5);
      // A block whose body is only dots or a stand-in is documentation.
      var endAt = nextEnd.from(close + 5);
      // The body runs to the END line, or to whatever dashes come first.
      var body = text.substr(close + 5, 400), dashes = body.indexOf('-----');
      if (dashes >= 0) body = body.slice(0, dashes);
      var b64 = body.replace(/\\n|\\r|[^A-Za-z0-9+\/=]/g, '');
      if (b64.length < (endAt > 0 ? 64 : 24) || isPlaceholder(body.replace(/\\n/g, ''))) continue;
      out.add('secret', quotes.has(at) ? 'warn' : 'risk', 'Private key in message',
        'A private key gives full access to whatever trusts it. Never send it; share the public key instead.',
        at, header, null);
      from = endAt > 0 ? endAt + 8 : close + 5;
    }
    from = 0;
    var privateLines = new NextIndex(text, 'Private-Lines:');
    while ((at = text.indexOf('PuTTY-User-Key-File-', from)) >= 0) {
      from = at + 20;
      var hdr = /PuTTY-User-Key-File-[23]: [a-z0-9-]{3,40}/y;
      hdr.lastIndex = at;
      var hm = hdr.exec(text);
      if (!hm) continue;
      if (privateLines.from(at) < 0) continue;
      out.add('secret', 'risk', 'Private key in message',
        'A private key gives full access to whatever trusts it. Never send it.', at, hm[0], null);
    }
  }

  // JSON Web Tokens: three base64url parts, the first two JSON objects.
  function b64urlRun(text, i, max) {
    var j = i, lim = Math.min(text.length, i + max);
    while (j < lim) {
      var c = text.charCodeAt(j);
      if (!(isAlnum(c) || c === 45 || c === 95)) break;
      j++;
    }
    return j;
  }
  function scanJwt(text, out, quotes) {
    var from = 0, at;
    while ((at = indexOfAnchored(text, 'eyJ', 1, from)) >= 0) {
      from = at + 3;
      if (at > 0) {
        var pc = text.charCodeAt(at - 1);
        if (isAlnum(pc) || pc === 45 || pc === 95) continue;
        if (pc === 46 && at >= 2 && isAlnum(text.charCodeAt(at - 2))) continue; // "sk.eyJ", "pk.eyJ"
      }
      var e1 = b64urlRun(text, at, 4000);
      from = e1;
      if (text.charCodeAt(e1) !== 46 || text.substr(e1 + 1, 3) !== 'eyJ') continue;
      var e2 = b64urlRun(text, e1 + 1, 8000);
      if (text.charCodeAt(e2) !== 46) continue;
      var e3 = b64urlRun(text, e2 + 1, 4000);
      from = e3;
      if (e3 < text.length && (text.charCodeAt(e3) === 46 || text.charCodeAt(e3) === 61)) continue;
      var header = b64decode(text.slice(at, e1));
      if (!header || !/^\s*\{[\s\S]*"(?:alg|typ)"/.test(header)) continue;
      var payload = b64decode(text.slice(e1 + 1, e2)) || '';
      if (/example|dummy|sample/i.test(payload) && /"sub"\s*:\s*"1234567890"/.test(payload)) {
        // The widely published sample token: documentation, not a credential.
        continue;
      }
      var sigLen = e3 - e2 - 1;
      var level = /"alg"\s*:\s*"none"/i.test(header) || sigLen < 16 ? 'warn' : 'risk';
      var exp = /"exp"\s*:\s*([0-9]{9,11})/.exec(payload);
      if (exp && +exp[1] * 1000 < Date.now()) level = 'warn';
      if (quotes.has(at)) level = 'warn';
      var tok = text.slice(at, e3);
      out.add('secret', level, 'Access token (JWT) in message',
        level === 'risk' ? 'A signed token lets anyone who holds it act as you until it expires.'
          : 'This token looks unsigned or expired; check before sharing.',
        at, tok, redact(tok));
    }
  }

  // Discord bot tokens: base64 of the numeric bot id, a dot, 6 characters, a
  // dot and the HMAC. Anchored on the dot between the first two parts.
  function scanDiscordBot(text, out) {
    if (!dotsSevenApart(text)) return;
    var re = /\.[A-Za-z0-9_-]{6}\.[A-Za-z0-9_-]{27,38}/g, m;
    while ((m = re.exec(text))) {
      var end = m.index + m[0].length;
      if (end < text.length && isTokenChar(text.charCodeAt(end))) continue;
      var s = m.index;
      while (s > 0 && m.index - s < 30 && isTokenChar(text.charCodeAt(s - 1))) s--;
      var len = m.index - s;
      if (len < 23 || len > 28 || (s > 0 && isTokenChar(text.charCodeAt(s - 1)))) continue;
      var id = b64decode(text.slice(s, m.index));
      if (!id || !/^[0-9]{17,20}$/.test(id)) continue;
      var tok = text.slice(s, end);
      out.add('secret', 'risk', 'Discord bot token in message',
        'Anyone with this token controls the bot. Reset it in the developer portal.', s, tok, redact(tok));
    }
  }

  // Whether two dots stand seven apart, as in every bot token; prose has few dots, looked up far
  // faster than the token's pattern. A draft full of dots is searched plainly.
  var DOT_PROBES = 64;
  function dotsSevenApart(text) {
    var at = text.indexOf('.');
    for (var probes = 0; at >= 0 && probes < DOT_PROBES; probes++) {
      if (text.charCodeAt(at + 7) === 46) return true;
      at = text.indexOf('.', at + 1);
    }
    return at >= 0;
  }

  // Telegram bot tokens: the bot id, a colon and 35 characters starting "AA".
  function scanTelegram(text, out) {
    var from = 0, at;
    while ((at = text.indexOf(':AA', from)) >= 0) {
      from = at + 3;
      var s = at;
      while (s > 0 && at - s < 11 && isDigit(text.charCodeAt(s - 1))) s--;
      if (at - s < 8 || (s > 0 && isTokenChar(text.charCodeAt(s - 1)))) continue;
      var e = b64urlRun(text, at + 1, 40);
      if (e - at - 1 !== 35 || (e < text.length && isTokenChar(text.charCodeAt(e)))) continue;
      var tok = text.slice(s, e);
      if (lowVariety(tok.slice(at - s + 3))) continue;
      out.add('secret', 'risk', 'Telegram bot token in message',
        'Anyone with this token controls the bot. Revoke it with BotFather.', s, tok, redact(tok));
    }
  }

  // Mailchimp keys end in their data centre: 32 hex digits and "-us12".
  function scanMailchimp(text, out) {
    var re = /[a-f0-9]{32}-us[0-9]{1,2}(?![A-Za-z0-9])/g, from = 0, at;
    while ((at = text.indexOf('-us', from)) >= 0) {
      from = at + 3;
      var s = at - 32;
      if (s < 0 || (s > 0 && isTokenChar(text.charCodeAt(s - 1)))) continue;
      re.lastIndex = s;
      var m = re.exec(text);
      if (!m || m.index !== s) continue;
      if (lowVariety(m[0].slice(0, 32))) continue;
      out.add('secret', 'risk', 'Mailchimp API key in message',
        'Anyone with this key can use your Mailchimp account.', s, m[0], redact(m[0]));
    }
  }

  // Facebook app tokens: the app id, "|" and the app secret (or a token).
  function scanFacebookAppTokens(text, out, quotes) {
    var from = 0, at;
    while ((at = text.indexOf('|', from)) >= 0) {
      from = at + 1;
      var s = at;
      while (s > 0 && at - s < 17 && isDigit(text.charCodeAt(s - 1))) s--;
      if (at - s < 15 || at - s > 16 || (s > 0 && isTokenChar(text.charCodeAt(s - 1)))) continue;
      var e = b64urlRun(text, at + 1, 40), secret = text.slice(at + 1, e);
      if (e < text.length && isTokenChar(text.charCodeAt(e))) continue;
      var hex = /^[a-f0-9]{32}$/.test(secret) && /[a-f]/.test(secret) && /[0-9]/.test(secret);
      var b64 = secret.length === 27 && /[a-z]/.test(secret) && /[A-Z]/.test(secret) && /[0-9]/.test(secret);
      if (!(hex || b64) || lowVariety(secret) || isPlaceholder(secret)) continue;
      var tok = text.slice(s, e);
      out.add('secret', quotes.has(s) ? 'warn' : 'risk', 'Facebook app token in message',
        'Anyone with the app secret can act as your Facebook app. Reset it in the app dashboard.', s, tok, redact(tok));
      from = e;
    }
  }

  // Kubernetes Secret manifests: the values under "data:" are only base64.
  var K8S_SECRET_KIND = /(?:^|\n)[ \t]*["']?kind["']?[ \t]*:[ \t]*["']?secret["']?[ \t]*(?=\r?\n|$)/;
  var K8S_ENTRY = /^([ \t]*)["']?[A-Za-z0-9._-]{1,253}["']?[ \t]*:[ \t]*(?:([|>][-+]?)|["']?([A-Za-z0-9+\/]{12,}={0,2})["']?)[ \t]*$/;

  function scanKubernetesSecrets(text, lower, out, quotes) {
    if (lower.indexOf('data') < 0 || !K8S_SECRET_KIND.test(lower)) return;
    var re = /(?:^|\n)([ \t]*)["']?data["']?[ \t]*:[ \t]*(?=\r?\n)/g, m;
    while ((m = re.exec(lower))) {
      var indent = m[1].length, ls = re.lastIndex + 1, block = false;
      while (ls < text.length) {
        var le = text.indexOf('\n', ls);
        if (le < 0) le = text.length;
        var line = text.slice(ls, le).replace(/\r$/, ''), trimmed = line.replace(/^[ \t]+/, '');
        var lineStart = ls, lineIndent = line.length - trimmed.length;
        ls = le + 1;
        if (!trimmed.length || trimmed.charAt(0) === '#') continue;
        if (lineIndent <= indent) break;
        if (block) {
          // The value of a "key: |" entry is the indented line below it.
          block = false;
          if (/^[A-Za-z0-9+\/]{12,}={0,2}$/.test(trimmed)) addKubernetesValue(lineStart + lineIndent, trimmed, out, quotes);
          continue;
        }
        var em = K8S_ENTRY.exec(line);
        if (!em) continue;
        if (em[2]) { block = true; continue; }
        addKubernetesValue(lineStart + line.lastIndexOf(em[3]), em[3], out, quotes);
      }
      re.lastIndex = Math.max(re.lastIndex, ls - 1);
    }
  }

  function addKubernetesValue(at, value, out, quotes) {
    var decoded = b64decode(value);
    // Encoded bytes mix cases; a path or a word does not.
    if (!decoded || decoded.length < 8 || !/[A-Z]/.test(value) || !/[a-z0-9]/.test(value)) return;
    if (isPlaceholder(value) || lowVariety(value)) return;
    out.add('secret', quotes.has(at) ? 'warn' : 'risk', 'Kubernetes Secret value in message',
      'The value is only base64-encoded: anyone who reads it can decode it. Share the manifest without its data.',
      at, value, redact(value));
  }

  // Credentials inside URLs: scheme://user:password@host.
  var URL_PASSWORD_PLACEHOLDERS = /^(?:password|passwd|pass|pwd|secret|changeme|xxx+|\*+|\.\.\.|\u2026|pw|mypassword|yourpassword|your_password|your-password|user|username|example|test|admin|root|token|<[^>]*>|\$\{[^}]*\}|\$[A-Za-z_][A-Za-z0-9_]*|%[A-Za-z_]+%|\{\{[^}]*\}\}|\{[^}]*\}|\[[^\]]*\])$/i;

  var STAND_IN_PASSWORD = /^(?:pass|test|admin|root|guest|demo|qwerty|letmein|12345|123456)$/i;

  var URL_USER_PASSWORD = /([^\s:\/?#@"'<>]{1,64}):([^\s\/?#"'<>]{1,128})@([A-Za-z0-9\[][A-Za-z0-9.\-\[\]:]{0,200})/y;
  // How far past the "://" the "@" of a match can stand: after the user, the colon and the password.
  var URL_AT_REACH = 64 + 1 + 128;

  function scanUrlCredentials(text, lower, out, quotes) {
    var from = 0, at, re = URL_USER_PASSWORD, atSign = -1;
    while ((at = text.indexOf('://', from)) >= 0) {
      from = at + 3;
      // Most links hold no "@": the first one after the "://" settles them.
      if (atSign < from && (atSign = text.indexOf('@', from)) < 0) return;
      if (atSign > from + URL_AT_REACH) continue;
      var s = at;
      while (s > 0 && at - s < 20) {
        var c = text.charCodeAt(s - 1);
        if (isAlnum(c) || c === 43 || c === 46 || c === 45) s--; else break;
      }
      if (s === at) continue;
      re.lastIndex = at + 3;
      var m = re.exec(text);
      if (!m) continue;
      var scheme = lower.slice(s, at), user = m[1], pass = m[2];
      if (pass === user || pass.length < 4) continue;
      // A stand-in word may still be the real password: worth a look, not a hold.
      var standIn = STAND_IN_PASSWORD.test(pass);
      if (!standIn && (URL_PASSWORD_PLACEHOLDERS.test(pass) || isPlaceholder(pass) || lowVariety(pass))) continue;
      var pAt = at + 3 + user.length + 1;
      var isHttp = scheme === 'http' || scheme === 'https' || scheme === 'ftp' || scheme === 'ftps' || scheme === 'git+https';
      var title = isHttp ? 'Password in a link' : 'Database password in a connection string';
      out.add('secret', quotes.has(s) || standIn ? 'warn' : 'risk', title,
        'The link carries a password; anyone who reads it can log in. Share the address without it.',
        pAt, pass, '\u2022\u2022\u2022\u2022\u2022\u2022');
      from = re.lastIndex;
    }
  }

  // "Authorization: Bearer …", "Basic …", curl -u user:pass.
  var AUTH_VALUE = /[\s"':=]{0,12}(?:(bearer|basic|token|digest|api-?token|apikey|api-key|sso-key|key)[ \t]{1,3})?([A-Za-z0-9._~+\/=@-]{12,4000})/iy;

  function scanAuthHeaders(text, lower, out, quotes) {
    var m, from = 0, at;
    while ((at = indexOfAnchored(lower, 'authorization', 7, from)) >= 0) {
      from = at + 13;
      var seg = lower.slice(from, from + 12);
      if (!/^["']?\s{0,3}[:=]\s{0,3}["']?/.test(seg) && !/^\s{0,2}header/.test(seg)) continue;
      AUTH_VALUE.lastIndex = from;
      var r = AUTH_VALUE.exec(text);
      if (!r) continue;
      var scheme = (r[1] || '').toLowerCase(), val = r[2];
      if (!scheme && /^(bearer|basic|token)$/i.test(val)) continue;
      var vAt = r.index + r[0].length - val.length;
      if (!authValueOk(scheme, val)) continue;
      if (out.covered(vAt, vAt + val.length)) continue;
      out.add('secret', quotes.has(vAt) ? 'warn' : 'risk', 'Authorization header with a credential',
        'The header carries a live credential; anyone who reads it can call the service as you.',
        vAt, val, redact(val));
    }
    // "Bearer <token>" outside a header line (curl -H "Bearer …", prose).
    var bre = /\bbearer[ \t]{1,3}([A-Za-z0-9._~+\/-]{20,4000}=*)/g;
    var hasBearer = lower.indexOf('bearer') >= 0;
    while (hasBearer && (m = bre.exec(lower))) {
      var vAt2 = m.index + m[0].length - m[1].length;
      var v2 = text.slice(vAt2, vAt2 + m[1].length);
      if (out.covered(vAt2, vAt2 + v2.length)) continue;
      if (!authValueOk('bearer', v2)) continue;
      out.add('secret', quotes.has(vAt2) ? 'warn' : 'risk', 'Bearer token in message',
        'Anyone who holds this token can call the service as you.', vAt2, v2, redact(v2));
    }
    // curl -u user:password, or -u key: where the key is the whole credential.
    var cre = /(?:^|[\s])(?:-u|--user)[ \t]+["']?([^\s:"']{0,64})["']?:["']?([^\s"']{3,128})?["']?/g;
    var hasUserFlag = text.indexOf('-u') >= 0;
    while (hasUserFlag && (m = cre.exec(text))) {
      var pw = m[2];
      if (!pw) {
        var key = m[1];
        if (!randomish(key) || isPlaceholder(key)) continue;
        var keyAt = m.index + m[0].indexOf(key);
        out.add('secret', quotes.has(keyAt) ? 'warn' : 'risk', 'API key in a command line',
          'The command carries a key; anyone who reads it can call the service as you.', keyAt, key, redact(key));
        continue;
      }
      if (URL_PASSWORD_PLACEHOLDERS.test(pw) || isPlaceholder(pw) || lowVariety(pw)) continue;
      var pwAt = m.index + m[0].lastIndexOf(pw);
      out.add('secret', quotes.has(pwAt) ? 'warn' : 'risk', 'Password in a command line',
        'The command carries a password; anyone who reads it can log in.', pwAt, pw, '\u2022\u2022\u2022\u2022\u2022\u2022');
    }
  }

  function authValueOk(scheme, val) {
    if (scheme === 'basic') {
      if (isPlaceholder(val)) return false;
      var dec = b64decode(val);
      if (!dec || dec.indexOf(':') <= 0) return false;
      var user = dec.slice(0, dec.indexOf(':')), pw = dec.slice(dec.indexOf(':') + 1);
      // With no password the user part is the key ("apikey:").
      var secret = pw.length ? pw : user;
      return secret.length >= 3 && !URL_PASSWORD_PLACEHOLDERS.test(secret) && !isPlaceholder(secret);
    }
    var uuid = UUID_RE.test(val);
    if (!uuid && val.length < 20) return false;
    if (isPlaceholder(val) || lowVariety(val)) return false;
    if (uuid) return !sequential(val.replace(/-/g, ''));
    return randomish(val) || /^eyJ/.test(val);
  }

  // "api_key = …", "DB_PASSWORD: …", "the wifi password is …", and the names
  // a few services give their keys in config files.
  // Factored by first letter, the names that end in "key" apart (they run only
  // when the draft says "key"), and "<name>key" in a pass of its own: an
  // alternation whose words start with common letters is several times slower
  // in JavaScriptCore. No two of the first two match at the same offset.
  var NAME_RE = /p(?:ass(?:w(?:or)?d|code|phrase|wort)?|wd?)|s(?:ecret|enha|umo|onar|ourcegraph)|token|c(?:redentials?|lient[_-]?secret|ontrase\u00f1a|ontrasena|ontribsys|loudflare)|kennwort|wachtwoord|mot de passe|[_.-]auth\b/g;
  var KEYED_NAME_RE = /private[_-]?key|s(?:as|igning)[_-]?key|a(?:pi[_.-]?key|pikey|ccess[_-]?key|uth[_-]?key|ccount[_-]?key|pp[_-]?key)|master[_-]?key/g;
  var KEY_NAME_RE = /[a-z0-9][_.-]?key\b/g;
  var PASSWORD_NAME = /(?:^|[^a-z])(?:passw(?:or)?d|passwd|pwd|passcode|passphrase|pass|pw)s?$|passw(?:or)?d$|passwd$|passphrase$|passcode$|mot de passe$|passwort$|kennwort$|contrase\u00f1a$|contrasena$|senha$|wachtwoord$/;
  var SECRET_NAME = /(?:[_.-]auth|secret[_-]?(?:value|string|data)|api[_.-]?key|apikey|secret|token|access[_-]?key|private[_-]?key|auth[_-]?key|credentials?|client[_-]?secret|signing[_-]?key|account[_-]?key|master[_-]?key|app[_-]?key|sas[_-]?key|secret[_-]?key)s?$/;
  // "<service>Key", "HEROKU_KEY": a key named after what it unlocks. Keys
  // named after what they index or look up are not secrets.
  var SERVICE_KEY_NAME = /[a-z0-9]{3,}[_.-]?key$/;
  var NOT_SERVICE_KEY = /(?:sort|primary|foreign|cache|partition|idempotency|lookup|map|hash|object|row|dict|registry|translation|i18n|s3|public|publishable|composite|unique|index|group|cluster|shard|routing|message|event|item|entry|record|column|field|table|storage|state|query|search|hot|short|api|ssh|gpg|pgp|license|product|license_|product_|cursor|page|next|prev|dedup|dedupe|bucket|idem|natural|surrogate|candidate|range|order|join|parent|child|ref|label|i18n_|lang|locale|theme|color|font|style|route|path|file|dir|env|config|setting|option|flag|feature|tracking|analytics|segment|mixpanel|posthog|amplitude|sentry|stripe_publishable|recaptcha_site|site|client)[_.-]?key$/;
  var NOT_SECRET_NAME = /(?:^public[_-]?[a-z]*|public[_-]?key|publishable[_-]?key|csrf[_-]?token|xsrf[_-]?token|token[_-]?(?:type|url|uri|endpoint|name|id|count|limit)|(?:^|[_-])id$|authenticity[_-]?token|pass[_-]?(?:through|rate|word[_-]?policy)|passport|compass|bypass|tokenizer|secretary|secrets?[_-]?(?:manager|name|arn|id)|tostoresecrets)$/;
  var PROSE_STOP = /^(?:in|is|the|same|correct|incorrect|wrong|required|expired|expiring|reset|stored|saved|below|above|attached|not|your|a|an|on|still|now|protected|strong|weak|case|sensitive|case-sensitive|changed|updated|different|simple|easy|hard|there|here|set|ok|okay|fine|valid|invalid|empty|blank|missing|needed|optional|unknown|shared|secure|safe|encrypted|hashed|managed|rotated|disabled|enabled|locked|too|very|also|just|still|being|been|was|will|should|must|can|could|would|for|to|of|and|or|but|that|this|it|manager|vault|policy|field|prompt|hint|length|change|reset-link|1password|lastpass|bitwarden|keychain|keepass|same-as-before|whatever|something|nothing|known|forgotten|forgot|lost|sent|texted|emailed|separately|shared-separately|complicated|long|short|secret|confidential|private|unchanged|temporary|temp|default|generated|random|tbd|n\/a|none|null|undefined|true|false|yes|no)$/i;

  // Config names of a few services whose values have a shape of their own.
  var SERVICE_NAMES = [
    { name: /aws[._-]?secret[._-]?access[._-]?key$/, value: /^[A-Za-z0-9\/+]{40}$/, title: 'AWS secret access key' },
    { name: /sumo[a-z]*[._-]?access[._-]?id$/, value: /^su[A-Za-z0-9]{12}$/, title: 'Sumo Logic access ID' },
    { name: /sonar[._-]?(?:login|token)$/, value: /^(?:sq[upa]_)?[A-Za-z0-9]{40}$/, title: 'SonarQube token' },
    { name: /^bundle_(?:enterprise|gems)__contribsys__com$/, value: /^[a-f0-9]{8}:[a-f0-9]{8}$/, title: 'Sidekiq licence credentials' },
    { name: /cloudflare(?:[._-]?(?:api|global))?(?:[._-]?(?:key|token))?$/, value: /^(?:[a-f0-9]{37}|[A-Za-z0-9_-]{40})$/, title: 'Cloudflare API key' },
    { name: /sourcegraph(?:[._-]?(?:access)?[._-]?token)?$/, value: /^(?:sgp_)?[A-Fa-f0-9]{40}$/, title: 'Sourcegraph token' }
  ];

  var ASSIGN_OP = /(["'\]]?[ \t]{0,16}(?:::?=|:::=|\?=|:=|=>|->|=|:)[ \t]{0,16}["'`]?|["'][ \t]{1,4}value=["']|["'][ \t]*,[ \t]*["'])/y;
  var PROSE_OP = /((?:\s+(?:for|to|of|on|at)\s+(?:the\s+|my\s+|our\s+|your\s+)?[^\s.,;:!?]{1,30}(?:\s+[^\s.,;:!?]{1,20})?)?\s+(?:is|was|=|:|will be|should be|is now|is still)\s*:?\s+["'`]?)/iy;
  var ASSIGN_VALUE = /[^\s"'`<>,;()\[\]{}]{1,200}/y;

  function isNameChar(c) { return (c >= 97 && c <= 122) || isDigit(c) || c === 95 || c === 46 || c === 45; }

  function nameKind(name) {
    for (var i = 0; i < SERVICE_NAMES.length; i++) if (SERVICE_NAMES[i].name.test(name)) return SERVICE_NAMES[i];
    if (NOT_SECRET_NAME.test(name)) return null;
    if (PASSWORD_NAME.test(name)) return 'password';
    if (SECRET_NAME.test(name)) return 'secret';
    if (SERVICE_KEY_NAME.test(name) && !NOT_SERVICE_KEY.test(name)) return 'service';
    return null;
  }

  function scanAssignments(text, lower, out, quotes) {
    var keyed = lower.indexOf('key') >= 0;
    scanNamedValues(keyed ? [NAME_RE, KEYED_NAME_RE] : [NAME_RE], text, lower, out, quotes);
    if (keyed) scanNamedValues([KEY_NAME_RE], text, lower, out, quotes);
  }

  // The leftmost match at or after `pos` of global regexes that never match at
  // the same offset; `pending` keeps each one's next match between calls.
  function nextMatch(res, pending, lower, pos) {
    var first = -1;
    for (var i = 0; i < res.length; i++) {
      if (pending[i] === undefined || (pending[i] && pending[i].index < pos)) {
        res[i].lastIndex = pos;
        pending[i] = res[i].exec(lower);
      }
      if (pending[i] && (first < 0 || pending[i].index < pending[first].index)) first = i;
    }
    if (first < 0) return null;
    var m = pending[first];
    pending[first] = undefined;
    return m;
  }

  function scanNamedValues(res, text, lower, out, quotes) {
    var m, pos = 0, pending = [], kinds = new SpanMemo(), verdicts = new SpanMemo();
    while ((m = nextMatch(res, pending, lower, pos))) pos = namedValueAt(m, text, lower, out, quotes, kinds, verdicts);
  }

  // What was decided for a span of the draft, found again by the span's
  // characters without cutting them out: a draft repeating one name thousands
  // of times makes no string per repeat. A slot holds the last span that
  // hashed to it; a miss only means deciding again.
  var MEMO_SLOTS = 1024;
  function SpanMemo() { this.slots = []; this.slot = 0; }
  SpanMemo.prototype.get = function (text, at, end, tag) {
    var h = tag;
    for (var i = at; i < end; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
    this.slot = h & (MEMO_SLOTS - 1);
    var e = this.slots[this.slot];
    if (!e || e.tag !== tag || e.key.length !== end - at) return null;
    for (i = at; i < end; i++) if (text.charCodeAt(i) !== e.key.charCodeAt(i - at)) return null;
    return e;
  };
  // Keeps `value` for the span the last get() missed.
  SpanMemo.prototype.put = function (key, tag, value) {
    this.slots[this.slot] = { key: key, tag: tag, value: value };
    return value;
  };

  // Judges the value given to the name a keyword match sits in; answers where
  // the name ends, from where the search goes on. `kinds` and `verdicts` keep
  // what was decided for a name and a value in this draft.
  function namedValueAt(m, text, lower, out, quotes, kinds, verdicts) {
    // Expand to the whole identifier around the keyword.
    var s = m.index, e = m.index + m[0].length;
    while (e < lower.length && e - m.index < 60 && isNameChar(lower.charCodeAt(e))) e++;
    // An operator or a space must follow the name.
    var after = e < text.length ? text.charCodeAt(e) : 32;
    if (isAlnum(after)) return e;
    if (m[0].indexOf(' ') < 0) while (s > 0 && m.index - s < 40 && isNameChar(lower.charCodeAt(s - 1))) s--;
    var ns = s, ne = e;
    while (!isAlnum(lower.charCodeAt(ns))) ns++;
    while (!isAlnum(lower.charCodeAt(ne - 1))) ne--;
    var known = kinds.get(lower, ns, ne, 0);
    var name = known ? known.key : lower.slice(ns, ne);
    var kind = known ? known.value : kinds.put(name, 0, nameKind(name));
    if (!kind) return e;
    // Short names like "pw"/"pass" must stand alone as a word.
    if ((name === 'pw' || name === 'pass') && s > 0 && isWordChar(lower.charCodeAt(s - 1))) return e;

    // Operator: =, :, =>, ->, a call's next argument, or prose "is"/"was" with a few words between.
    ASSIGN_OP.lastIndex = e;
    var op = ASSIGN_OP.test(text), prose = false;
    if (!op && (kind === 'password' || kind === 'secret')) {
      PROSE_OP.lastIndex = e;
      op = PROSE_OP.test(text);
      prose = true;
    }
    if (!op) return e;
    var vAt = prose ? PROSE_OP.lastIndex : ASSIGN_OP.lastIndex;
    ASSIGN_VALUE.lastIndex = vAt;
    if (!ASSIGN_VALUE.test(text)) return e;
    var vEnd = ASSIGN_VALUE.lastIndex;
    // A value judged before under the same kind of name keeps its verdict.
    var loose = kind === 'password' && (prose || !opHas(text, e, vAt, 61) && !opHas(text, e, vAt, 58));
    var tag = kindTag(kind) * 2 + (loose ? 1 : 0);
    var judged = verdicts.get(text, vAt, vEnd, tag), v, raw;
    if (judged) v = judged.value;
    else v = verdicts.put(raw = text.slice(vAt, vEnd), tag, assignedValue(kind, raw, loose));
    if (v && !out.covered(vAt, vAt + v.value.length)) addAssigned(out, v.title, kind === 'password', vAt, v.value, quotes);
    return e;
  }

  function opHas(text, from, to, c) {
    for (var i = from; i < to; i++) if (text.charCodeAt(i) === c) return true;
    return false;
  }

  function kindTag(kind) {
    return kind === 'password' ? 1 : kind === 'secret' ? 2 : kind === 'service' ? 3 : 4 + SERVICE_NAMES.indexOf(kind);
  }

  // The value a name is given, and the title of its finding; null when it
  // reads as a stand-in, a word, a reference or anything but a credential.
  // `loose` marks a password given in prose or without "=" or ":".
  function assignedValue(kind, raw, loose) {
    var val = /[.!?:]$/.test(raw) ? raw.replace(/[.!?:]+$/, '') : raw;
    if (!val.length) return null;
    if (typeof kind === 'object') {
      if (!kind.value.test(val) || isPlaceholder(val) || lowVariety(val.replace(/:/g, ''))) return null;
      return { value: val, title: kind.title + ' in message' };
    }
    if (URL_PASSWORD_PLACEHOLDERS.test(val) || isPlaceholder(raw) || lowVariety(val)) return null;
    if (/^(?:[a-z][a-z0-9+.-]{1,20}:\/\/|www\.)/i.test(val) || /@[a-z0-9-]+\./i.test(val)) return null;
    if (/^[a-z_][a-z0-9_]*\(/i.test(val) || /^(?:process|os|env|self|this|config|settings)\./i.test(val)) return null;
    if (/^[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)+$/.test(val)) return null; // a reference in code
    if (sequential(val.replace(/^[a-z]{2,4}_/i, ''))) return null;
    if (kind === 'password') return passwordLike(val, loose) ? { value: val, title: 'Password in message' } : null;
    return secretLike(val) ? { value: val, title: 'Secret value in message' } : null;
  }

  function passwordLike(val, prose) {
    if (val.length < 6 || PROSE_STOP.test(val)) return false;
    if (!prose) return !/^[a-z]+$/.test(val) || val.length >= 8;
    // In prose the value must look like a password, not the next word.
    return (/[0-9]/.test(val) || /[^A-Za-z0-9]/.test(val) || /[a-z][A-Z]/.test(val) || val.length >= 12) &&
      !/^[a-z]+(?:ing|ed|ly)$/i.test(val);
  }

  // A value under a secret's name: machine-made, a key-sized hex string, or a
  // UUID (several services issue UUIDs as keys).
  function secretLike(val) {
    if (UUID_RE.test(val)) return true;
    if (/^[A-Za-z0-9+\/]{16,}={0,2}$/.test(val) && /^[A-Za-z ]+$/.test(b64decode(val) || '')) return false; // encoded words
    if (/^[a-z0-9]+(?:-[a-z0-9]+){2,}$/.test(val) && /(?:^|-)[a-z]{3,}(?:-|$)/.test(val)) return false; // a resource name
    return randomish(val) || (/^[a-f0-9]{32,64}$/i.test(val) && /[0-9]/.test(val) && /[a-f]/i.test(val));
  }

  function addAssigned(out, title, password, at, val, quotes) {
    out.add('secret', quotes.has(at) ? 'warn' : 'risk', title,
      password ? 'Anyone who reads this can log in. Share passwords through a password manager.'
        : 'This looks like a live key or token. Share it through a secrets manager instead.',
      at, val, password ? '\u2022\u2022\u2022\u2022\u2022\u2022' : redact(val));
  }

  // Azure: connection strings and shared-access signatures.
  function scanAzure(text, lower, out, quotes) {
    if (lower.indexOf('=') < 0) return; // every name below ends in "="
    var from = 0, at;
    while ((at = lower.indexOf('accountkey=', from)) >= 0) {
      from = at + 11;
      var re = /[A-Za-z0-9+\/]{80,90}={0,2}/y;
      re.lastIndex = from;
      var m = re.exec(text);
      if (!m || isPlaceholder(m[0])) continue;
      out.add('secret', quotes.has(from) ? 'warn' : 'risk', 'Azure storage key in message',
        'The account key gives full access to the storage account.', from, m[0], redact(m[0]));
    }
    from = 0;
    var question = new LastBefore(lower, /\?/g), space = new LastBefore(lower, /\s/g);
    while ((at = lower.indexOf('sig=', from)) >= 0) {
      from = at + 4;
      // A signature inside a query string of a link.
      var qs = question.before(at);
      if (qs < 0 || at - qs > 600 || space.before(at) > qs) continue;
      var query = lower.slice(qs, at);
      if (query.indexOf('sv=') < 0 && query.indexOf('sp=') < 0) continue;
      var sre = /[A-Za-z0-9%+\/=]{20,200}/y;
      sre.lastIndex = from;
      var sm = sre.exec(text);
      if (!sm || isPlaceholder(sm[0]) || lowVariety(sm[0])) continue;
      out.add('secret', quotes.has(from) ? 'warn' : 'risk', 'Signed access link (SAS) in message',
        'Anyone with this link has the access it grants until it expires.', from, sm[0], redact(sm[0]));
    }
    // Shared access keys in Service Bus / Event Hub / IoT connection strings.
    from = 0;
    while ((at = lower.indexOf('sharedaccesskey=', from)) >= 0) {
      from = at + 16;
      var kre = /[A-Za-z0-9+\/]{40,90}={0,2}/y;
      kre.lastIndex = from;
      var km = kre.exec(text);
      if (!km || isPlaceholder(km[0])) continue;
      out.add('secret', 'risk', 'Azure access key in message',
        'The shared access key grants access to the namespace.', from, km[0], redact(km[0]));
    }
  }

  function ruleSecret(text, lower, out, quotes) {
    scanPrivateKeys(text, out, quotes);
    scanProviders(text, lower, out, quotes);
    scanJwt(text, out, quotes);
    scanDiscordBot(text, out);
    scanTelegram(text, out);
    scanMailchimp(text, out);
    scanAzure(text, lower, out, quotes);
    scanAwsSecret(text, lower, out, quotes);
    scanFacebookAppTokens(text, out, quotes);
    scanKubernetesSecrets(text, lower, out, quotes);
    scanUrlCredentials(text, lower, out, quotes);
    scanAuthHeaders(text, lower, out, quotes);
    scanAssignments(text, lower, out, quotes);
    // An AWS key ID next to its secret is the whole credential.
    var hasAwsSecret = false, i, list = out.entries;
    for (i = 0; i < list.length; i++) {
      if (list[i].id === 'secret' && /AWS secret/.test(list[i].title)) hasAwsSecret = true;
    }
    if (hasAwsSecret || (SECRET.indexIn(lower) >= 0 && AWS_SECRET_CTX.test(lower))) {
      for (i = 0; i < list.length; i++) {
        var f = list[i];
        if (f.id === 'secret' && /AWS (?:temporary )?access key ID/.test(f.title) && f.level === 'warn' &&
            !quotes.has(f.at)) f.level = 'risk';
      }
    }
  }

  // ---------------------------------------------------------------------------
  // Sensitive numbers.

  function luhn(d) { return luhnAt(d, 0, d.length); }
  function luhnAt(d, from, to) {
    var sum = 0, dbl = false;
    for (var i = to - 1; i >= from; i--) {
      var v = d.charCodeAt(i) - 48;
      if (dbl) { v *= 2; if (v > 9) v -= 9; }
      sum += v; dbl = !dbl;
    }
    return sum % 10 === 0;
  }

  function allSame(d) {
    for (var i = 1; i < d.length; i++) if (d.charCodeAt(i) !== d.charCodeAt(0)) return false;
    return true;
  }

  function cardNetwork(d) {
    var n = d.length, p2 = +d.slice(0, 2), p3 = +d.slice(0, 3), p4 = +d.slice(0, 4), p6 = +d.slice(0, 6);
    if (d.charAt(0) === '4') return (n === 13 || n === 16 || n === 19) ? 'Visa' : null;
    if ((p2 >= 51 && p2 <= 55) || (p4 >= 2221 && p4 <= 2720)) return n === 16 ? 'Mastercard' : null;
    if (p2 === 34 || p2 === 37) return n === 15 ? 'American Express' : null;
    if (p4 === 6011 || (p3 >= 644 && p3 <= 649) || p2 === 65 || (p6 >= 622126 && p6 <= 622925)) return n >= 16 && n <= 19 ? 'Discover' : null;
    if (p4 >= 3528 && p4 <= 3589) return n >= 16 && n <= 19 ? 'JCB' : null;
    if (p2 === 36) return n === 14 ? 'Diners Club' : null;
    if ((p3 >= 300 && p3 <= 305) || p4 === 3095 || p2 === 38 || p2 === 39) return n >= 14 && n <= 19 ? 'Diners Club' : null;
    if (p2 === 62) return n >= 16 && n <= 19 ? 'UnionPay' : null;
    if (p4 >= 2200 && p4 <= 2204) return n >= 16 && n <= 19 ? 'Mir' : null;
    if (p2 === 60 || p2 === 81 || p2 === 82 || p3 === 508) return n === 16 ? 'RuPay' : null;
    if (p4 === 5019) return n === 16 ? 'Dankort' : null;
    if (p4 === 6759 || p4 === 6761 || p4 === 6762 || p4 === 6763 || p4 === 5018 || p4 === 5020 || p4 === 5038 || p4 === 5893 || p4 === 6304) return n >= 16 && n <= 19 ? 'Maestro' : null;
    if (d.charAt(0) === '1') return n === 15 ? 'UATP' : null;
    return null;
  }

  function maskDigits(s, keep) {
    var digits = 0, i;
    for (i = 0; i < s.length; i++) if (isDigit(s.charCodeAt(i))) digits++;
    var out = '', seen = 0;
    for (i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (isDigit(c)) { seen++; out += seen > digits - keep ? s.charAt(i) : '\u2022'; }
      else out += s.charAt(i);
    }
    return out;
  }

  var SSN_CTX = /\bssn\b|\bssns\b|social security|social-security|soc\.? ?sec|\bss ?#|\bss no\b|taxpayer id|\btin\b|\bitin\b/;

  // Runs of digit groups separated by single spaces, dashes or dots. Windows
  // of up to eight whole groups with one separator kind are the candidates;
  // after a finding the search goes on behind it, so one run can hold several.
  var MAX_GROUPS = 8;

  function ruleNumbers(text, lower, out, quotes) {
    // Stretches of at least nine digits and separators first, then the runs
    // inside them. Not after a letter, "_", "/", "=", "#", "@", "+" or a
    // currency sign: inside an identifier, a URL path or an amount a number is
    // not one on its own. (No capture group: JavaScriptCore runs it far slower.)
    var stretch = /(?:^|[^A-Za-z0-9_\/=#@$\u20ac\u00a3+])[0-9][0-9 .\-]{7,}[0-9]/g, run = /[0-9]+(?:[ .\-][0-9]+)*/g, st, m;
    while ((st = stretch.exec(text))) {
      run.lastIndex = st.index;
      while ((m = run.exec(text)) && m.index < stretch.lastIndex) numberRun(text, lower, m.index, m.index + m[0].length, out, quotes);
      if (out.full('pii')) break; // nothing more would be kept
    }
    ruleIban(text, out);
  }

  // One maximal run of digit groups, unless it is part of a word, an amount,
  // a decimal, a time or a longer code.
  function numberRun(text, lower, s, e, out, quotes) {
    if (e - s < 9) return; // too few digits for a card or an SSN
    var before = s > 0 ? text.charCodeAt(s - 1) : 32, after = e < text.length ? text.charCodeAt(e) : 32;
    // The tail of a run that was itself rejected, or a decimal or time.
    if ((before === 32 || before === 46 || before === 45 || before === 58) && s > 1 && isDigit(text.charCodeAt(s - 2))) return;
    if (isAlnum(after) || after === 95 || after === 47 || after === 64) return;
    if ((after === 46 || after === 45 || after === 58 || after === 44) && e + 1 < text.length && isDigit(text.charCodeAt(e + 1))) return;
    numberWindows(text, lower, s, text.slice(s, e), out, quotes);
  }

  // Group tables kept between checks for runs up to 64 KB, which would
  // otherwise allocate three times their size on every pause in typing;
  // longer runs get tables of their own rather than pinning more memory.
  var GROUP_TABLE_MAX = 1 << 16;
  var groupTables = null;
  function GroupTables(size) {
    this.lens = new Int32Array(size); this.starts = new Int32Array(size); this.cum = new Int32Array(size + 1);
  }
  function groupTablesFor(size) {
    if (size > GROUP_TABLE_MAX) return new GroupTables(size);
    if (!groupTables || groupTables.lens.length < size) groupTables = new GroupTables(Math.min(GROUP_TABLE_MAX, 2 * size));
    return groupTables;
  }

  function numberWindows(text, lower, s, run, out, quotes) {
    // Group k is run[starts[k], starts[k] + lens[k]); cum[k] digits come before it. A run
    // has fewer groups than characters.
    var tables = groupTablesFor(run.length + 1), lens = tables.lens, starts = tables.starts, cum = tables.cum;
    var k, g = 0;
    starts[0] = 0; cum[0] = 0;
    for (k = 0; k < run.length; k++) {
      var c = run.charCodeAt(k);
      if (c >= 48 && c <= 57) continue;
      lens[g] = k - starts[g]; cum[g + 1] = cum[g] + lens[g]; starts[g + 1] = k + 1; g++;
    }
    lens[g] = run.length - starts[g]; cum[g + 1] = cum[g] + lens[g];
    var ngroups = g + 1, all = ngroups > 1 ? null : run;
    for (var a = 0; a < ngroups; a++) {
      // Cards open with a group of 4, SSNs with 3 or 5; a lone group needs 9 digits.
      if (lens[a] < 3 || (lens[a] > 5 && lens[a] < 9)) continue;
      var top = a;
      while (top + 1 < ngroups && top + 1 - a < MAX_GROUPS && cum[top + 2] - cum[a] <= 19) top++;
      for (var b = top; b >= a; b--) {
        // Only spans shaped like a printed card or SSN are worth a look.
        var nd = cum[b + 1] - cum[a], n = b - a + 1;
        if (nd < 9) break;
        var card = nd >= 13 && cardGrouping(lens, a, b);
        var ssn = nd === 9 && (n === 1 || ssnGrouping(lens, a, b));
        if (!card && !ssn) continue;
        var sep = n > 1 ? run.charAt(starts[a + 1] - 1) : null, okSep = true;
        for (k = a + 2; k <= b && okSep; k++) okSep = run.charAt(starts[k] - 1) === sep;
        if (!okSep) continue;
        if (all === null) all = run.replace(/[ .\-]/g, '');
        if (card && !luhnAt(all, cum[a], cum[b + 1])) continue;
        var digits = all.slice(cum[a], cum[b + 1]);
        var span = run.slice(starts[a], starts[b] + lens[b]), at = s + starts[a];
        if (card ? checkCard(span, n, digits, sep, at, out, quotes)
                 : checkSsn(text, lower, span, digits, sep, at, out, quotes)) {
          a = b;
          break;
        }
      }
    }
  }

  // Printed cards group by 4 (Amex and Diners 4-6-5 / 4-6-4).
  function cardGrouping(lens, a, b) {
    if (a === b) return true;
    if (b - a === 2 && lens[a] === 4 && lens[a + 1] === 6 && (lens[b] === 5 || lens[b] === 4)) return true;
    for (var i = a; i < b; i++) if (lens[i] !== 4) return false;
    return lens[b] >= 1 && lens[b] <= 4;
  }
  // 3-2-4, 5-4 and 3-6.
  function ssnGrouping(lens, a, b) {
    if (b - a === 2) return lens[a] === 3 && lens[a + 1] === 2;
    return b - a === 1 && (lens[a] === 5 || lens[a] === 3);
  }

  function checkCard(span, ngroups, digits, sep, at, out, quotes) {
    if (sep === '.' && ngroups < 4) return false;          // decimals, versions
    if (allSame(digits)) return false;
    var net = cardNetwork(digits);
    if (!net) return false;
    var level = quotes.has(at) ? 'warn' : 'risk';
    if (!out.room('pii', level)) return true;
    out.add('pii', level, net + ' card number in message',
      'A full card number should not travel by ' + 'message. Send only the last four digits.',
      at, span, maskDigits(span, 4));
    return true;
  }

  function ssnValid(d) {
    var area = d.slice(0, 3), group = d.slice(3, 5), serial = d.slice(5);
    if (area === '000' || area === '666' || area.charAt(0) === '9') return false;
    if (group === '00' || serial === '0000') return false;
    if (allSame(d)) return false;
    if (d === '078051120' || d === '219099999' || d === '123456789' || d === '987654321') return false;
    if (d.slice(0, 8) === '98765432') return false;
    return true;
  }

  function checkSsn(text, lower, span, digits, sep, at, out, quotes) {
    if (digits.length !== 9) return false;
    var shape = span.replace(/[0-9]/g, 'd');
    var dashed = shape === 'ddd-dd-dddd';
    var spaced = shape === 'ddd dd dddd';
    var bare = shape === 'ddddddddd';
    if (!dashed && !spaced && !bare && shape !== 'ddddd-dddd' && shape !== 'ddd-dddddd' && shape !== 'ddd.dd.dddd') return false;
    if (!ssnValid(digits)) return false;
    var ctx = lower.slice(Math.max(0, at - 80), Math.min(lower.length, at + span.length + 40));
    var hasKw = SSN_CTX.test(ctx);
    if (!dashed && !hasKw) return false;
    if (dashed && !hasKw) {
      // A dashed 3-2-4 number next to words for phones, parts or orders is not an SSN.
      if (/\b(?:order|invoice|part|sku|ticket|case|ref|reference|tracking|model|serial|item|po|phone|tel|fax|ext)\b[^\n]{0,20}$/.test(lower.slice(Math.max(0, at - 30), at))) return false;
    }
    out.add('pii', quotes.has(at) ? 'warn' : 'risk', 'Social Security number in message',
      'An SSN is enough to open credit in someone\'s name. Send only the last four digits.',
      at, span, (dashed ? '\u2022\u2022\u2022-\u2022\u2022-' : spaced ? '\u2022\u2022\u2022 \u2022\u2022 ' : '\u2022\u2022\u2022\u2022\u2022') + digits.slice(5));
    return true;
  }

  var IBAN_LEN = {};
  (function () {
    var t = {
      15: 'NO', 16: 'BE', 18: 'AX DK FI FO GL NL SD', 19: 'MK SI', 20: 'AT BA EE KZ LT LU MN XK',
      21: 'CH HR LI LV', 22: 'BG BH CR DE GB GE IE ME RS VA', 23: 'AE GI IL IQ OM SO TL',
      24: 'AD CZ ES MD PK RO SA SE SK TN VG', 25: 'LY PT ST', 26: 'IS TR',
      27: 'FR GF GP GR IT MC MF MQ MR NC PF PM RE SM TF WF YT', 28: 'AL AZ BY CY DO GT HU LB NI PL SV',
      29: 'BR EG PS QA UA', 30: 'JO KW MU YE', 31: 'MT SC', 32: 'LC', 33: 'RU'
    };
    for (var len in t) { var cs = t[len].split(' '); for (var i = 0; i < cs.length; i++) IBAN_LEN[cs[i]] = +len; }
  })();

  function mod97(s) {
    var r = 0;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      var v = c >= 65 ? c - 55 : c - 48;
      r = v >= 10 ? (r * 100 + v) % 97 : (r * 10 + v) % 97;
    }
    return r;
  }

  function ruleIban(text, out) {
    // The cheap start finds candidates; the full pattern (which JavaScriptCore
    // cannot compile) runs only there.
    var start = /[A-Z][A-Z][0-9][0-9]/g, re = /[A-Z]{2}[0-9]{2}(?:[ \-]?[A-Z0-9]{4}){2,7}(?:[ \-]?[A-Z0-9]{1,3})?/y, c, m;
    while ((c = start.exec(text))) {
      re.lastIndex = c.index;
      if (!(m = re.exec(text))) { start.lastIndex = c.index + 1; continue; }
      var s = m.index, e = s + m[0].length;
      start.lastIndex = e;
      if (s > 0 && isWordChar(text.charCodeAt(s - 1))) continue;
      var raw = m[0];
      // The match may run into a following word; trim back to the country length.
      var len = IBAN_LEN[raw.slice(0, 2)];
      if (!len) continue;
      var compact = '', cut = -1;
      for (var i = 0; i < raw.length; i++) {
        if (raw.charAt(i) !== ' ' && raw.charAt(i) !== '-') compact += raw.charAt(i);
        if (compact.length === len) { cut = i + 1; break; }
      }
      if (cut < 0) continue;
      var span = raw.slice(0, cut);
      var ePos = s + cut;
      if (ePos < text.length && isWordChar(text.charCodeAt(ePos))) continue;
      // Printed IBANs use one separator, every four characters.
      if (/[ \-]/.test(span) && !/^[A-Z0-9]{4}(?:( )[A-Z0-9]{4})*(?: [A-Z0-9]{1,4})?$/.test(span) &&
          !/^[A-Z0-9]{4}(?:-[A-Z0-9]{4})*(?:-[A-Z0-9]{1,4})?$/.test(span)) continue;
      if (mod97(compact.slice(4) + compact.slice(0, 4)) !== 1) continue;
      start.lastIndex = ePos;
      out.add('pii', 'warn', 'Bank account number (IBAN) in message',
        'Fine if you mean to share it; check that it is the right account.', s, span, null);
    }
  }

  // ---------------------------------------------------------------------------
  // Reminders.

  // Phrases that promise an attachment. Each is a regex over the lower-case
  // draft; group 1 is the word shown to the person. `needs` lists literals one
  // of which every match holds: a cue runs only where one occurs. Before that
  // literal a match holds only letters, apostrophes and spaces, and at most
  // one other character, so the search starts just before them. The English
  // cues share two stems, so that each is looked for once per draft; the
  // others sit behind one search, as few drafts hold any of them.
  var STEMS = ['attach', 'enclos'];
  var ATTACH_CUES = [
    { needs: STEMS,
      re: /\b(?:please\s+)?(?:see|find|check|review|open)\s+(?:the\s+|my\s+|our\s+)?(attached|enclosed|attachments?)\b/g },
    { needs: STEMS,
      re: /\b(attached|enclosed)\s+(?:is|are|please find|you(?:'ll| will) find|herewith)\b/g },
    { needs: STEMS,
      re: /\b(?:is|are|has been|have been)\s+(attached|enclosed)\b(?!\s+to\b)/g },
    { needs: STEMS,
      re: /\b(?:i've|i have|i've just|i have just|i|we've|we have|we)\s+(attached|enclosed)\b(?!\s+to\s+(?:the|this|my|our)\s+(?:plan|policy|house|idea|project|team|process|agreement|building))/g },
    { needs: STEMS,
      re: /\b(?:i'm|i am|we're|we are)\s+(attaching|enclosing)\b/g },
    { needs: STEMS,
      re: /\b(?:the|this|my|our)\s+(attached|enclosed)\s+(?!to\b)[a-z]/g },
    { needs: STEMS,
      re: /\b(?:in|see)\s+the\s+(attachments?)\b/g },
    { needs: STEMS,
      re: /\b(?:the|this)\s+(attachments?)\s+(?:is|are|has|have|contains?|shows?|includes?)\b/g },
    { needs: STEMS,
      re: /\b(?:attaching|enclosing)\s+(?:the|a|my|our|it|them|this)\b/g },
    { needs: ['here'],
      re: /\bhere(?:'s| is| are)\s+the\s+(deck|slides|spreadsheet|pdf|screenshot|screenshots|file|files|document|contract|invoice|report)\b(?!\s+(?:link|url))(?![^\n.]{0,40}(?:https?:|www\.))/g },
    { foreign: true, needs: ['pfa'],
      re: /(?:^|[^a-z0-9_])(pfa)(?![a-z])/g },
    { foreign: true, needs: ['ci-joint', 'pi\u00e8ce'],
      re: /\b(ci-joint|ci-jointe|pi\u00e8ce jointe|pi\u00e8ces jointes)/g },
    { foreign: true, needs: ['anbei', 'im anhang', 'angeh\u00e4ngt', 'allegato', 'bijgevoegd', 'als bijlage', 'adjunt', 'em anexo'],
      re: /(?:^|[^a-z0-9_\u00e0-\u00ff])(anbei|im anhang|angeh\u00e4ngt|in allegato|allegato|bijgevoegd|als bijlage|adjunto|adjunta|en adjunto|em anexo)(?![a-z\u00e0-\u00ff])/g },
    { foreign: true, needs: ['\u6dfb\u4ed8', '\u9644\u4ef6', '\ucca8\ubd80'],
      re: /(\u6dfb\u4ed8|\u9644\u4ef6|\ucca8\ubd80)/g }
  ];
  // Words in the few words before a cue that turn it around.
  var ATTACH_NEGATION = /(?:\bno|\bnot|n't|\bwithout|\bnever|\bforgot to|\bforget to|\bwill|\b(?:i'll|we'll|i'd|i will|going to|gonna)(?:\s+\w+)?|\bcan't|\bcannot|\bunable to|\bonce|\bif|\bwhen|\bbefore)\s+(?:\w+\s+){0,3}$/;
  // General talk about attachments, legal footers and other senses.
  var ATTACH_OTHER = /(?:any attachments?|and attachments|attachments? (?:over|larger|bigger|above|up to|are stripped|limit|size|policy)|strips? attachments|attachment (?:theory|style|styles|parenting|issues|disorder)|no strings attached|emotionally attached|(?:intended|confidential)[^.\n]{0,80}attachment|attachment[^.\n]{0,80}(?:confidential|intended recipient|privileged))/;

  // Each of those senses holds one of these words, looked for far faster than the pattern.
  var OTHER_NEEDS = ['attachment', 'strings attached', 'emotionally attached'];
  function mayBeOther(around) {
    for (var i = 0; i < OTHER_NEEDS.length; i++) if (around.indexOf(OTHER_NEEDS[i]) >= 0) return true;
    return false;
  }

  // Every literal the foreign cues need, and a rarer part of each (ending a
  // word where the cue needs the word to end there): the hint is several
  // times cheaper and settles most drafts, English words included.
  var FOREIGN_HINT = /pfa|-joint|bij|junt|(?:bei|hang|gato|xo)(?![a-z])|[\u00e4\u00e8\u6dfb\u9644\ucca8]/;
  // How far past a foreign cue's start its need may reach: a match starts at most four characters
  // before its need ("in allegato") and reads one after it.
  var FOREIGN_NEED_MAX = 24;
  var FOREIGN_NEEDS = /pfa|ci-joint|pi\u00e8ce|anbei|im anhang|angeh\u00e4ngt|allegato|bijgevoegd|als bijlage|adjunt|em anexo|\u6dfb\u4ed8|\u9644\u4ef6|\ucca8\ubd80/;
  // Cues that share their needs share one search for them, so their stretches are found once.
  // One pattern of the needs finds them all in one pass, far faster than a search for each.
  var NEEDS_FOUND = new Map();
  ATTACH_CUES.forEach(function (cue) {
    if (cue.foreign) {
      hintCovers(FOREIGN_HINT, cue.needs); hintCovers(FOREIGN_NEEDS, cue.needs);
      cue.needs.forEach(function (l) { if (l.length + 5 > FOREIGN_NEED_MAX) throw new Error('need "' + l + '" too long'); });
    }
    if (!NEEDS_FOUND.has(cue.needs)) NEEDS_FOUND.set(cue.needs, anyOf(cue.needs, 'g'));
    cue.finds = NEEDS_FOUND.get(cue.needs);
  });

  // The stretches of the draft where a cue with these needs can match, in
  // order and without overlap, as [start, end, text]: from just before the letters,
  // apostrophes and spaces that lead up to each occurrence of a need, to
  // CUE_TAIL characters other than spaces after it (every cue and its
  // lookaheads end well within that). Scanning only these keeps a draft that
  // says "attached" once from costing a scan of all that follows.
  var CUE_TAIL = 100;
  function cueWindows(lower, finds) {
    var windows = [], i, m;
    // `seen` counts the characters other than spaces in [prev, tail): the
    // tail moves on with the occurrences, so each character is read twice at most.
    var prev = 0, tail = 0, seen = 0;
    finds.lastIndex = 0;
    while ((m = finds.exec(lower))) {
      var at = m.index;
      finds.lastIndex = at + 1;
      if (tail <= at) { tail = at; seen = 0; }
      else for (var j = prev; j < at; j++) if (!isSpaceCode(lower.charCodeAt(j))) seen--;
      prev = at;
      while (tail < lower.length && seen < CUE_TAIL) if (!isSpaceCode(lower.charCodeAt(tail++))) seen++;
      var last = windows.length ? windows[windows.length - 1] : null;
      var q = at, floor = last ? last[1] : 0;
      while (q > floor && isCueLead(lower.charCodeAt(q - 1))) q--;
      var start = Math.max(0, q - 1);
      if (last && start <= last[1]) last[1] = Math.max(last[1], tail);
      else windows.push([start, tail]);
    }
    // Each window's text, cut once for all the cues that read it.
    for (i = 0; i < windows.length; i++) windows[i].push(lower.slice(windows[i][0], windows[i][1]));
    return windows;
  }
  function isCueLead(c) { return (c >= 97 && c <= 122) || c === 39 || isSpaceCode(c); }

  // The first acceptable match of a cue in one window, as the word and its
  // offset; null when there is none before `limit`.
  function cueMatch(text, lower, re, window, limit, quotes) {
    var part = window[2], m;
    re.lastIndex = 0;
    while ((m = re.exec(part))) {
      var at = window[0] + m.index;
      if (at >= limit) return null;
      var word = m[1] || m[0];
      var wAt = at + m[0].indexOf(word);
      if (quotes.has(wAt)) continue;
      var before = lower.slice(Math.max(0, at - 40), at);
      var sentStart = Math.max(before.lastIndexOf('.'), before.lastIndexOf('!'), before.lastIndexOf('?'), before.lastIndexOf('\n'));
      var clause = before.slice(sentStart + 1);
      if (ATTACH_NEGATION.test(clause + ' ')) continue;
      var around = lower.slice(Math.max(0, at - 100), Math.min(lower.length, at + m[0].length + 100));
      if (mayBeOther(around) && ATTACH_OTHER.test(around)) continue;
      var after = lower.slice(at + m[0].length, Math.min(lower.length, at + m[0].length + 40));
      if (/^\s*(?:below|in (?:a|the) (?:separate|next|follow-up|later)|separately|later|tomorrow)/.test(after)) continue;
      if (/^[^.\n]{0,30}\bnot\b/.test(after) && /attached|enclosed/.test(word)) continue;
      return { at: wAt, word: text.substr(wAt, word.length) };
    }
    return null;
  }

  // Whether a foreign cue may start before `limit`. The English cues come first and usually
  // settle an early limit, so the text after it, which no cue can count from, is not searched.
  function mayBeForeignBefore(lower, limit) {
    var head = limit + FOREIGN_NEED_MAX < lower.length ? lower.slice(0, limit + FOREIGN_NEED_MAX) : lower;
    return FOREIGN_HINT.test(head) && FOREIGN_NEEDS.test(head);
  }

  function ruleAttach(text, lower, out, quotes) {
    var best = null, foreign = null, windows = new Map();
    for (var i = 0; i < ATTACH_CUES.length; i++) {
      var cue = ATTACH_CUES[i];
      if (cue.foreign && foreign === null) foreign = mayBeForeignBefore(lower, best ? Math.min(best.at, quotes.from) : quotes.from);
      if (cue.foreign && !foreign) continue;
      if (!windows.has(cue.finds)) windows.set(cue.finds, cueWindows(lower, cue.finds));
      var list = windows.get(cue.finds);
      // The first match a cue accepts is its earliest: stop there. No match
      // could count from the quote on, or from the best one so far.
      for (var w = 0; w < list.length; w++) {
        var limit = best ? Math.min(best.at, quotes.from) : quotes.from;
        if (list[w][0] >= limit) break;
        var found = cueMatch(text, lower, cue.re, list[w], limit, quotes);
        if (found) {
          if (!best || found.at < best.at) best = found;
          break;
        }
      }
    }
    if (best) {
      out.add('attach', 'warn', 'Mentions an attachment',
        'The message says something is attached. Check that the file is there before you send.',
        best.at, best.word, null);
    }
  }

  var LINK_CUES = [
    /\bhere(?:'s| is| are)\s+(?:the|a|my|our)\s+(?:\w+\s+)?(link)\b/g,
    /\b(?:the\s+)?(link)\s+(?:below|above)\b/g,
    /\b(?:at|via|use|using|with|through|click|follow|open)\s+(?:this|the following|the below|the)\s+(link)\b(?!\s+(?:in|from)\s+the\s+(?:invite|calendar|invitation|meeting|chat|thread|channel|email|doc))/g,
    /\bthe\s+following\s+(link)\b/g,
    /\b(?:i've|i have|i|we've|we have|we)\s+(?:included|added|shared|pasted|dropped|put)\s+(?:a|the|my|our)\s+(link)\b/g,
    /(?:^|\n)[ \t]*(link):[ \t]*(?=\n|$)/g,
    /\b(link)\s+here:\s*(?=\n|$)/g,
    /(\[link\]|<link>|\(link\)|\[insert link\]|\[url\]|<url>|link tbd|\[link here\]|\[insert url\])/g
  ];
  var URL_PRESENT = /\bhttps?:\/\/|\bwww\.[a-z0-9-]|\bmailto:|\]\(|\b[a-z0-9-]{2,63}\.(?:com|org|net|io|co|dev|app|ai|gov|edu|me|us|uk|de|fr|ly|gl|gle|link|so|to|page|site|cloud|xyz)(?:\/|\b)/;

  function ruleLink(text, lower, out, quotes) {
    if (!/\b(?:link|url)/.test(lower)) return;
    var own = lower.slice(0, quotes.from);
    if (/https?:\/\/|www\.|mailto:|\]\(/.test(own) || URL_PRESENT.test(own)) return;
    var best = null;
    for (var i = 0; i < LINK_CUES.length; i++) {
      var re = LINK_CUES[i], m;
      re.lastIndex = 0;
      while ((m = re.exec(own)) && !(best && m.index >= best.at)) {
        var word = m[1];
        var wAt = m.index + m[0].lastIndexOf(word);
        if (quotes.has(wAt)) continue;
        var before = own.slice(Math.max(0, m.index - 40), m.index);
        var sentStart = Math.max(before.lastIndexOf('.'), before.lastIndexOf('!'), before.lastIndexOf('?'), before.lastIndexOf('\n'));
        if (/(?:\bwill|'ll|going to|\bonce|\bwhen|\bif|n't|\bnot|\bno)\s+(?:\w+\s+){0,4}$/.test(before.slice(sentStart + 1) + ' ')) continue;
        if (!best || wAt < best.at) best = { at: wAt, word: text.substr(wAt, word.length) };
        break;
      }
    }
    if (best) {
      out.add('link', 'warn', 'Promises a link that is not there',
        'The message mentions a link, but there is no web address in it.', best.at, best.word, null);
    }
  }

  // Closings people end an e-mail with, at the start of a line.
  var CLOSING = /^(?:(?:and |again,? |but |so )?(?:many |again |in advance )*(?:thanks|thank you|thanx|thx|ty|tia|cheers|best|regards|kind regards|best regards|warm regards|warmest regards|kindest regards|sincerely|yours|yours sincerely|yours truly|sincerely yours|respectfully|talk soon|speak soon|see you|see you soon|see ya|best wishes|all the best|warmly|love|xo|xoxo|take care|ciao|later|greetings|hth|enjoy|good luck|br|rgds|brgds|gr\u00fc\u00dfe|viele gr\u00fc\u00dfe|beste gr\u00fc\u00dfe|mit freundlichen gr\u00fc\u00dfen|lg|vg|mfg|cordialement|bien \u00e0 vous|bien cordialement|salutations|amiti\u00e9s|saludos|un saludo|atentamente|cordiali saluti|saluti|groeten|met vriendelijke groet|obrigado|obrigada|abra\u00e7os|atenciosamente|\u3088\u308d\u3057\u304f\u304a\u9858\u3044\u3057\u307e\u3059|\u8c22\u8c22|\uac10\uc0ac\ud569\ub2c8\ub2e4)(?: (?:so much|a lot|again|a bunch|in advance|all|everyone|for (?:everything|your help|the help|reading|listening|your time)))?)(?![a-z])/;
  var SIGN_OFF_LINES = 8;      // a sign-off sits within the last lines of one's own text
  var SIGNOFF_MIN_WORDS = 5;   // below this an e-mail is still being started

  // What a person signs with: one to four words that read as a name or
  // initials ("Sam", "R. A. Hettinga", "Helen of Troy", "JS"), or with a
  // dash before it any one word ("-tom").
  var NAME_WORD = /^(?:["'(]?[A-Z\u00c0-\u00de][A-Za-z'.\-\u00c0-\uffff]*["')]?|[A-Z]\.?|of|van|von|de|der|den|da|du|la|le|y|bin|al)$/;
  var GREETING = /^(?:hi|hello|hey|hiya|dear|greetings|good (?:morning|afternoon|evening)|morning|yo)\b/i;
  function isNameLine(line, dashed) {
    if (!line.length || line.length > 48) return false;
    var words = spaceSplit(line);
    if (!words[0] || words.length > 4 || GREETING.test(line)) return false;
    if (words.length === 1 && dashed) return /^[A-Za-z\u00c0-\uffff][\w'.\-\u00c0-\uffff]{0,24}$/.test(words[0]);
    // Scripts without capitals: a few letters alone on the line.
    if (words.length <= 2 && /^[^\x00-\x7f]{1,8}$/.test(words.join(''))) return !/[\u3002\uff01\uff1f]/.test(line);
    for (var i = 0; i < words.length; i++) if (!NAME_WORD.test(words[i])) return false;
    return /^["'(]?[A-Z\u00c0-\u00de]/.test(words[0]);
  }
  // The words of a line as line.split(/\s+/) gives them, found without a pattern: a split by one
  // costs a short line more than all its other checks together.
  function spaceSplit(line) {
    var words = [], start = 0, i = 0;
    while (i < line.length) {
      if (!isSpaceCode(line.charCodeAt(i))) { i++; continue; }
      words.push(line.slice(start, i));
      while (++i < line.length && isSpaceCode(line.charCodeAt(i)));
      start = i;
    }
    words.push(line.slice(start));
    return words;
  }
  // A line that signs: a closing with at most a name after it, a name on a
  // line of its own (perhaps followed by contact details), or a closing and
  // a name after the last sentence of a line ("... appreciated. Thanks, Eric").
  // `alone`: the line does not continue the one before it.
  function signsLine(line, alone) {
    // A long line is prose; it may end with a closing and a name.
    if (line.length > 80) return closesProse(line.slice(-40));
    var l = line.toLowerCase();
    if (l.indexOf('\u2019') >= 0) l = l.replace(/\u2019/g, "'");
    var c = CLOSING.exec(l);
    if (c) {
      var rest = line.slice(c[0].length).replace(/^[\s,.!:;~)\-]+|[\s,.!]+$/g, '');
      if (!rest.length || isNameLine(rest, true)) return true;
    }
    if (l.startsWith('sent from my ') || closesProse(line)) return true;
    // Most lines neither start with a dash nor end with a stop: no pattern needs to run on them.
    var leads = DASH_LEADS.indexOf(line.charAt(0)) >= 0, trails = TRAILS.indexOf(line.charAt(line.length - 1)) >= 0 ||
      isSpaceCode(line.charCodeAt(line.length - 1));
    var dashed = leads && /^(?:[-\u2013\u2014~\/]+|\.{2,})\s*\S/.test(line);
    if (!alone && !dashed) return false;
    var bare = leads ? line.replace(/^(?:[-\u2013\u2014~\/]+|\.{2,})\s*/, '') : line;
    if (trails || leads) bare = bare.replace(/[\s,.!]+$/, '');
    if (isNameLine(bare, dashed)) return true;
    // "Sam Ortiz, Finance | +1 555 0134", "Andrey      mailto:...", "Matthias (on holiday)"
    var cut = -1;
    for (var i = 0; i < NAME_ENDS.length; i++) {
      var at = bare.indexOf(NAME_ENDS[i]);
      if (at > 0 && (cut < 0 || at < cut)) cut = at;
    }
    if (cut < 0) return false;
    var name = bare.slice(0, cut).replace(/\s+$/, '');
    return isNameLine(name, false) && (bare.charAt(cut) !== ',' || name.indexOf(' ') > 0);
  }
  var DASH_LEADS = '-\u2013\u2014~/.', TRAILS = ',.!';
  function closesProse(tail) {
    if (!/thanks|cheers|regards|best/i.test(tail)) return false;
    var after = /[.!?]\s+(?:thanks|cheers|regards|best)[,!.]?\s+([A-Z][\w'.\-]*)\s*$/i.exec(tail);
    return !!after && isNameLine(after[1], true);
  }
  // What may stand between a name and the details after it on one line.
  var NAME_ENDS = ['  ', '|', '<', ' (', ' mailto:', ' http', ' www.', ', ', '\t'];
  // What may follow a sign-off: titles, contact details, footnotes; not more prose.
  function isTrailer(line) {
    if (line.length > 100) return false;
    if (/@|https?:|www\.|\d{3}/.test(line)) return true;
    var words = spaceSplit(line);
    if (words.length > 8) return false;
    if (!/[.?!]["')]?$/.test(line)) return true;
    var caps = 0;
    for (var i = 0; i < words.length; i++) if (/^[A-Z\u00c0-\u00de&(]/.test(words[i])) caps++;
    return caps * 2 > words.length && line.indexOf('?') < 0;
  }
  // A rule of dashes or underscores over a few lines sets off a signature or a footer.
  function isRule(line) { return RULE_START.indexOf(line.charAt(0)) >= 0 && /^(?:[-_=*~]\s?){5,}$/.test(line); }
  var RULE_START = '-_=*~';
  function isPostscript(line) { var c = line.charCodeAt(0); return (c === 80 || c === 112) && /^p\.?\s?s\.?(?:[\s:,\-]|$)/i.test(line); }

  // The writer's last lines before the quote, trimmed, quoted and blank ones left out. A line
  // stands alone when the one above it ends a sentence or a clause: its last character is
  // looked at, as a pattern anchored at the end would try every offset of the line.
  var SENTENCE_ENDS = '.!?,:;)';
  function ownTail(text, quotes, max) {
    var lines = [], cut = quotes.from, below = null;
    while (cut > 0 && lines.length < max) {
      var lineEnd = text.charCodeAt(cut - 1) === 10 ? cut - 1 : cut, ls = lineStartAt(text, lineEnd);
      var l = trimmed(text, ls, lineEnd);
      if (!quotes.inSpan(ls)) {
        if (below) below.alone = !l.length || SENTENCE_ENDS.indexOf(l.charAt(l.length - 1)) >= 0;
        if (l.length) lines.unshift(below = { text: l, alone: true });
        else below = null;
      }
      cut = ls;
    }
    return lines;
  }
  // The runs of non-space characters before `end`, counted up to `max`.
  function wordsBefore(text, end, max) {
    var words = 0, inWord = false;
    for (var i = 0; i < end && words < max; i++) {
      var space = isSpaceCode(text.charCodeAt(i));
      if (!space && !inWord) words++;
      inWord = !space;
    }
    return words;
  }
  // Whether a "-- " line, which opens a signature, stands in the writer's own text.
  function hasSignatureMark(text, quotes) {
    for (var at = text.indexOf('--'); at >= 0 && at < quotes.from; at = text.indexOf('--', at + 2)) {
      var ls = at;
      while (ls > 0 && (text.charCodeAt(ls - 1) === 32 || text.charCodeAt(ls - 1) === 9)) ls--;
      if (ls > 0 && text.charCodeAt(ls - 1) !== 10) continue;
      var e = at + 2;
      if (text.charCodeAt(e) === 32) e++;
      if (text.charCodeAt(e) === 13) e++;
      if ((e === text.length || text.charCodeAt(e) === 10) && !quotes.inSpan(ls)) return true;
    }
    return false;
  }

  function ruleSignoff(text, lower, out, quotes, channel) {
    if (channel !== 'email') return;
    if (wordsBefore(text, quotes.from, SIGNOFF_MIN_WORDS) < SIGNOFF_MIN_WORDS) return; // nothing of one's own yet
    var lines = ownTail(text, quotes, SIGN_OFF_LINES + 6);
    // A postscript comes after the sign-off.
    for (var p = lines.length - 1; p >= Math.max(0, lines.length - 6); p--) {
      if (isPostscript(lines[p].text)) { lines = lines.slice(0, p); break; }
    }
    if (!lines.length || hasSignatureMark(text, quotes)) return;
    for (var r = 0; r < lines.length - 1; r++) if (isRule(lines[r].text)) return;
    // From the end up: a sign-off with nothing but trailer lines under it.
    // The first line greets ("Hi Sam,"); it signs only by ending with a
    // closing and a name ("Hi Dana, see you Friday. Thanks, Sam").
    for (var i = lines.length - 1; i >= Math.max(0, lines.length - SIGN_OFF_LINES); i--) {
      if (signsLine(lines[i].text, i > 0 && lines[i].alone)) return;
      if (!isTrailer(lines[i].text)) break;
    }
    out.add('signoff', 'warn', 'No sign-off',
      'The e-mail ends without a closing or your name.', null, null, null);
  }

  function rulePrompt(text, lower, out, quotes, channel) {
    if (typeof KestrelSlop !== 'object' || !KestrelSlop || typeof KestrelSlop.residue !== 'function') return;
    KestrelSlop.residue(text, channel, function (at, placeholder) {
      return !quotes.has(at) && out.room('prompt', placeholder ? 'risk' : 'warn');
    }, function (h) {
      out.add('prompt', h.placeholder ? 'risk' : 'warn', h.title, h.detail, h.at, h.original, h.suggestion);
    });
  }

  function ruleBanned(text, lower, out, quotes) {
    if (!BANNED_LOWER.test(lower) && !BANNED_EXACT.test(text)) return;
    for (var i = 0; i < BANNED.length; i++) {
      var b = BANNED[i];
      var hay = b.exact ? text : lower, needle = b.exact ? b.phrase : b.phrase.toLowerCase();
      var from = 0, at;
      while ((at = hay.indexOf(needle, from)) >= 0) {
        from = at + needle.length;
        if (at >= quotes.from) break;
        var pc = at > 0 ? hay.charCodeAt(at - 1) : 32, nc = from < hay.length ? hay.charCodeAt(from) : 32;
        if (isWordChar(pc) || (isWordChar(needle.charCodeAt(needle.length - 1)) && isWordChar(nc))) continue;
        if (quotes.has(at)) continue;
        out.add('banned', 'warn', b.title, 'This phrase is on the list of things that should not go out.',
          at, text.substr(at, needle.length), null);
        break;
      }
    }
  }

  function domainOf(addr) {
    var s = String(addr || '');
    var m = /@([A-Za-z0-9.-]+)\s*>?\s*$/.exec(s);
    return m ? m[1].toLowerCase() : null;
  }

  // Recipients outside the sender's domains. Needs the host to say who is
  // sending (msg.from or msg.internalDomains); silent otherwise.
  function ruleExternal(msg, out) {
    var rcpts = msg.recipients;
    if (!rcpts || !rcpts.length) return;
    var internal = [];
    if (msg.internalDomains && msg.internalDomains.length) {
      for (var i = 0; i < msg.internalDomains.length; i++) internal.push(String(msg.internalDomains[i]).toLowerCase());
    }
    var own = domainOf(msg.from || msg.sender);
    if (own) internal.push(own);
    if (!internal.length) return;
    var ext = [];
    for (var j = 0; j < rcpts.length; j++) {
      var r = typeof rcpts[j] === 'string' ? rcpts[j] : (rcpts[j] && (rcpts[j].address || rcpts[j].email));
      var d = domainOf(r);
      if (!d) continue;
      var inside = false;
      for (var k = 0; k < internal.length; k++) {
        if (d === internal[k] || d.slice(-internal[k].length - 1) === '.' + internal[k]) inside = true;
      }
      if (!inside && ext.indexOf(d) < 0) ext.push(d);
    }
    if (ext.length) {
      out.add('external', 'warn', 'External recipients',
        'This goes outside your organisation: ' + ext.slice(0, 3).join(', ') + (ext.length > 3 ? ' and others' : '') + '.',
        null, null, null);
    }
  }

  // An empty subject matters only where the host passes the envelope.
  function ruleSubject(msg, out) {
    if (msg.channel !== 'email') return;
    if (!msg.recipients || !msg.recipients.length) return;
    if (typeof msg.subject !== 'string') return;
    if (msg.subject.replace(/\s+/g, '').length) return;
    out.add('subject', 'warn', 'Empty subject', 'Add a subject so the message is easy to find and open.', null, null, null);
  }

  function runRules(msg) {
    msg = msg || {};
    var draft = typeof msg.body === 'string' ? msg.body : String(msg.body || '');
    var channel = String(msg.channel || '');
    var visible = visibleText(draft);
    var text = visible ? visible.text : draft;
    var out = new Collector(text, draft, visible ? visible.map : null);
    if (text.length) {
      var lower = lowerSame(text);
      var quotes = quotesOf(text, lower, channel);
      ruleSecret(text, lower, out, quotes);
      ruleNumbers(text, lower, out, quotes);
      ruleAttach(text, lower, out, quotes);
      ruleLink(text, lower, out, quotes);
      ruleSignoff(text, lower, out, quotes, channel);
      rulePrompt(text, lower, out, quotes, channel);
      ruleBanned(text, lower, out, quotes);
    }
    ruleExternal(msg, out);
    ruleSubject(msg, out);
    return out.findings();
  }

  return {
    runRules: runRules,
    // Exposed for the lint and for tests of the validators.
    luhn: luhn,
    cardNetwork: cardNetwork,
    lowerSame: lowerSame,
    literal: literal,
    quotes: quotesOf,
    occurrenceAt: occurrenceAt
  };
})();

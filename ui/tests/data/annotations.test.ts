import { describe, expect, it, vi } from 'vitest';
import { ANNOTATIONS_KEY, createAnnotationsStore, type AnnotationRecord } from '../../data/annotations';
import { brokenStorage, DAY_MS, memoryStorage } from './support';

const NOW = 1_750_000_000_000;

function record(fields: Partial<AnnotationRecord>): AnnotationRecord {
  return { marked: false, note: '', label: '', updated: 0, ...fields };
}

function storeWith(records: Record<string, unknown>, now = NOW) {
  const storage = memoryStorage({ [ANNOTATIONS_KEY]: JSON.stringify(records) });
  return { storage, store: createAnnotationsStore({ storage, now: () => now }) };
}

describe('annotations store', () => {
  it('reads an absent path as the empty record', () => {
    const { store } = storeWith({});
    expect(store.get('auron_system')).toEqual(record({}));
    expect(store.isMarked('auron_system')).toBe(false);
  });

  it('toggles a mark, stamps it, writes it through and tells the listeners', () => {
    let now = NOW;
    const storage = memoryStorage();
    const store = createAnnotationsStore({ storage, now: () => now });
    const listener = vi.fn();
    const stop = store.onChange(listener);

    expect(store.toggleMark('auron_system', 'Auron')).toBe(true);
    now += 5;
    store.setNote('auron_system', 'depot here', 'Auron System');
    expect(store.get('auron_system')).toEqual(record({ marked: true, note: 'depot here', label: 'Auron System', updated: NOW + 5 }));
    expect(JSON.parse(storage.data.get(ANNOTATIONS_KEY) ?? '{}')).toEqual({ auron_system: store.get('auron_system') });
    expect(listener).toHaveBeenCalledTimes(2);

    stop();
    expect(store.toggleMark('auron_system', 'Auron')).toBe(false);
    expect(listener).toHaveBeenCalledTimes(2);
    // The record stays, unmarked, with its note.
    expect(store.get('auron_system')).toMatchObject({ marked: false, note: 'depot here' });
  });

  it('gives records stored without a time the start time and drops values that are no records', () => {
    const { store } = storeWith({ a: { marked: true }, b: 'nonsense', c: { marked: true, updated: 7 } });
    expect(store.get('a').updated).toBe(NOW);
    expect(store.get('c').updated).toBe(7);
    expect(store.marked().map((m) => m.path)).toEqual(['a', 'c']);
  });

  it.each([
    ['text that is no JSON', '{oops'],
    ['a list', '[1,2]'],
  ])('starts empty when the stored value is %s', (_, text) => {
    const store = createAnnotationsStore({ storage: memoryStorage({ [ANNOTATIONS_KEY]: text }) });
    expect(store.marked()).toEqual([]);
  });

  it('keeps working in memory when storage refuses reads and writes', () => {
    const store = createAnnotationsStore({ storage: brokenStorage, now: () => NOW });
    expect(store.toggleMark('x', 'X')).toBe(true);
    expect(store.isMarked('x')).toBe(true);
  });

  it('lists marked records in first-stored order with the path standing in for an empty label', () => {
    const { store } = storeWith({});
    store.toggleMark('b', 'Bee');
    store.toggleMark('a', '');
    store.setNote('c', 'only a note', 'Cee');
    store.toggleMark('b', 'Bee');
    store.toggleMark('b', 'Bee again');
    expect(store.marked()).toEqual([
      { path: 'b', label: 'Bee again' },
      { path: 'a', label: 'a' },
    ]);
  });

  describe('markedChildren', () => {
    const { store } = storeWith({
      auron_system: record({ marked: true, updated: 1 }),
      'auron_system/ysbel': record({ marked: true, updated: 1 }),
      'auron_system/ysbel/=station': record({ marked: true, updated: 1 }),
      'auron_system/karst': record({ marked: false, note: 'not marked', updated: 1 }),
      'auron_systemx/y': record({ marked: true, updated: 1 }),
      kell: record({ marked: true, updated: 1 }),
    });

    it.each([
      ['', ['auron_system', 'kell']],
      ['auron_system', ['auron_system/ysbel']],
      ['auron_system/ysbel', ['auron_system/ysbel/=station']],
      ['nowhere', []],
    ])('of %j', (prefix, expected) => {
      expect(store.markedChildren(prefix)).toEqual(expected);
    });
  });

  describe('snapshot leaves out stale records', () => {
    it.each([
      ['unmarked, no note, 29 days old', record({ updated: NOW - 29 * DAY_MS }), true],
      ['unmarked, no note, 31 days old', record({ updated: NOW - 31 * DAY_MS }), false],
      ['unmarked, no note, exactly 30 days old', record({ updated: NOW - 30 * DAY_MS }), true],
      ['marked, 31 days old', record({ marked: true, updated: NOW - 31 * DAY_MS }), true],
      ['with a note, 31 days old', record({ note: 'n', updated: NOW - 31 * DAY_MS }), true],
    ])('%s: kept %s', (_, stored, kept) => {
      const { store } = storeWith({ p: stored });
      expect(Object.keys(store.snapshot(NOW))).toEqual(kept ? ['p'] : []);
      // Stale records stay on the device.
      expect(store.get('p')).toEqual(stored);
    });
  });

  describe('merge', () => {
    const local = record({ marked: true, note: 'local', label: 'L', updated: 100 });

    it.each([
      ['a newer record replaces the local one', { p: { marked: false, note: 'remote', label: 'R', updated: 101 } }, { marked: false, note: 'remote', label: 'R', updated: 101 }, true],
      ['an older record is ignored', { p: { marked: false, note: 'remote', updated: 99 } }, local, false],
      ['an equal time keeps the local record', { p: { marked: false, note: 'remote', updated: 100 } }, local, false],
      ['a record without a time is skipped', { p: { marked: false, note: 'remote' } }, local, false],
      ['a record with a text time is skipped', { p: { marked: false, updated: '200' } }, local, false],
      ['a value that is no record is skipped', { p: 'remote' }, local, false],
      ['a taken record is normalised', { p: { marked: 1, note: 5, label: null, updated: 200 } }, { marked: true, note: '', label: '', updated: 200 }, true],
    ])('%s', (_, incoming, expected, changed) => {
      const { store, storage } = storeWith({ p: local });
      const listener = vi.fn();
      store.onChange(listener);
      expect(store.merge(incoming)).toBe(changed);
      expect(store.get('p')).toEqual(expected);
      expect(listener).toHaveBeenCalledTimes(changed ? 1 : 0);
      expect(JSON.parse(storage.data.get(ANNOTATIONS_KEY) ?? '{}').p).toEqual(expected);
    });

    it('takes a record for a path it has never seen and appends it to the marked order', () => {
      const { store } = storeWith({ p: local });
      expect(store.merge({ q: { marked: true, updated: 1 } })).toBe(true);
      expect(store.marked().map((m) => m.path)).toEqual(['p', 'q']);
    });

    it.each([
      ['null', null],
      ['text', 'x'],
      ['a list of records', [{ marked: true, updated: 5 }]],
    ])('changes nothing for %s', (_, incoming) => {
      const { store } = storeWith({ p: local });
      expect(store.merge(incoming)).toBe(false);
      expect(store.marked()).toEqual([{ path: 'p', label: 'L' }]);
    });

    it('keeps a path named __proto__ as an ordinary record', () => {
      const { store } = storeWith({});
      expect(store.merge(JSON.parse('{"__proto__": {"marked": true, "updated": 5}}'))).toBe(true);
      expect(store.isMarked('__proto__')).toBe(true);
      expect(Object.keys(store.snapshot(NOW))).toEqual(['__proto__']);
    });
  });
});

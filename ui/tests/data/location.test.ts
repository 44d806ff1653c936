import { describe, expect, it } from 'vitest';
import { createLastLocation, LOCATION_KEY, OLD_LOCATION_KEY } from '../../data/location';
import { brokenStorage, memoryStorage } from './support';

describe('last location', () => {
  it.each([
    ['the current key', { [LOCATION_KEY]: '{"hash":"auron_system/ysbel","updated":50}' }, { hash: 'auron_system/ysbel', updated: 50 }],
    ['only the older key', { [OLD_LOCATION_KEY]: 'kell' }, { hash: 'kell', updated: 1 }],
    ['both keys: the current one wins', { [LOCATION_KEY]: '{"hash":"a","updated":9}', [OLD_LOCATION_KEY]: 'b' }, { hash: 'a', updated: 9 }],
    ['nothing', {}, { hash: '', updated: 0 }],
    ['an unreadable current value', { [LOCATION_KEY]: '{"hash":3}', [OLD_LOCATION_KEY]: 'b' }, { hash: '', updated: 0 }],
    ['a current value that is no JSON', { [LOCATION_KEY]: 'kell' }, { hash: '', updated: 0 }],
  ])('starts from %s', (_, stored, expected) => {
    const location = createLastLocation({ storage: memoryStorage(stored) });
    expect(location.snapshot()).toEqual(expected);
    expect(location.load()).toBe(expected.hash);
  });

  it('reads the older key once and never writes it', () => {
    const storage = memoryStorage({ [OLD_LOCATION_KEY]: 'kell' });
    const location = createLastLocation({ storage, now: () => 1000 });
    storage.data.set(OLD_LOCATION_KEY, 'changed later');
    expect(location.load()).toBe('kell');
    location.save('auron_system');
    expect(storage.data.get(OLD_LOCATION_KEY)).toBe('changed later');
    expect(JSON.parse(storage.data.get(LOCATION_KEY) ?? '')).toEqual({ hash: 'auron_system', updated: 1000 });
  });

  it('restores the older route until a server record newer than 1 ms arrives', () => {
    const location = createLastLocation({ storage: memoryStorage({ [OLD_LOCATION_KEY]: 'kell' }) });
    expect(location.merge({ hash: 'server', updated: 1 })).toBe(false);
    expect(location.merge({ hash: 'server', updated: 2 })).toBe(true);
    expect(location.load()).toBe('server');
  });

  it.each([
    ['a newer record', { hash: 'b', updated: 11 }, true],
    ['an equal time', { hash: 'b', updated: 10 }, false],
    ['an older record', { hash: 'b', updated: 9 }, false],
    ['a record without hash text', { hash: 5, updated: 20 }, false],
    ['a record without a numeric time', { hash: 'b', updated: '20' }, false],
    ['null', null, false],
  ])('merge of %s taken: %s', (_, incoming, taken) => {
    const storage = memoryStorage({ [LOCATION_KEY]: '{"hash":"a","updated":10}' });
    const location = createLastLocation({ storage });
    expect(location.merge(incoming)).toBe(taken);
    const expected = taken ? { hash: 'b', updated: 11 } : { hash: 'a', updated: 10 };
    expect(location.snapshot()).toEqual(expected);
    expect(JSON.parse(storage.data.get(LOCATION_KEY) ?? '')).toEqual(expected);
  });

  it('reports a merge whose write fails as not taken, and save still works in memory', () => {
    const location = createLastLocation({ storage: brokenStorage, now: () => 5 });
    expect(location.merge({ hash: 'b', updated: 11 })).toBe(false);
    location.save('kell');
    expect(location.snapshot()).toEqual({ hash: 'kell', updated: 5 });
  });
});

// The pages and the command line must build the same world from the same
// files: both sides' text as the C++ writes it is compared byte for byte.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { VeskoCore, WorldModel } from '../../core';
import {
  firstDifference,
  listConfigFiles,
  loadBuiltCore,
  nativeBinary,
  readConfigData,
  repoRoot,
} from './support';

let core: VeskoCore;
beforeAll(async () => {
  core = await loadBuiltCore();
});

function native(...args: string[]): string {
  return execFileSync(nativeBinary(), args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

/** Compares world and planet records of a folder; returns the world for further checks. */
function compareTree(root: string): WorldModel {
  const files = listConfigFiles(root);
  const data = readConfigData(root, files);
  const worldText = core.callText('world_build', JSON.stringify({ files, data }));
  expect(firstDifference(`${worldText}\n`, native('world', root)), 'world').toBeNull();
  const world = JSON.parse(worldText) as WorldModel;
  for (const system of world.systems) {
    const planetsText = core.callText('planet_records', JSON.stringify({ files, data, system: system.slug }));
    expect(firstDifference(`${planetsText}\n`, native('planets', root, system.slug)), system.slug).toBeNull();
  }
  return world;
}

describe('native and wasm agree', () => {
  it('on the factory config', () => {
    const world = compareTree(join(repoRoot, 'config'));
    // An empty tree would agree trivially.
    expect(world.systems.length).toBeGreaterThan(0);
    expect(world.systems.some((s) => s.planetSlugs.length > 0)).toBe(true);
  });

  describe('on a tree of awkward files', () => {
    let root: string;
    const put = (path: string, content: string | Uint8Array) => {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), content);
    };
    const json = (value: unknown) => JSON.stringify(value, null, 2);

    beforeAll(() => {
      root = mkdtempSync(join(tmpdir(), 'vesko-golden-'));
      put('galaxy.json', json({
        galaxy_shape: { shell_min_radius: 0.5, shell_max_radius: 3.25, lumpiness: 0.9, layout_seed: 4294967301 },
        tiny: 1e-7, huge: 1e21, third: 0.30000000000000004,
      }));
      put('manifest.json', json({ files: ['not/listed.json'] }));
      put('biomes/desert.json', json({ size: 1.75, dot_color: [220, 180, 90], orbit: { radius: 210 } }));
      put('systems/alpha/system.json', json({ name: 'Alpha', star_color: [255, 200, 150], _comment: 'note' }));
      put('systems/alpha/planets/dune/planet.json', json({ biome: 'desert', station: { present: true } }));
      put('systems/alpha/planets/moonlet/planet.json', json({ parent: 'dune', orbit: { speed: 40 } }));
      put('systems/alpha/planets/loop_a/planet.json', json({ parent: 'loop_b' }));
      put('systems/alpha/planets/loop_b/planet.json', json({ parent: 'loop_a' }));
      put('systems/alpha/planets/c1/planet.json', json({ parent: 'dune' }));
      put('systems/alpha/planets/c2/planet.json', json({ parent: 'c1' }));
      put('systems/alpha/planets/c3/planet.json', json({ parent: 'c2' }));
      put('systems/alpha/planets/c4/planet.json', json({ parent: 'c3', station: { present: true, name: 'Deep' } }));
      put('systems/alpha/planets/self/planet.json', json({ parent: 'self', biome: 7 }));
      // Last key wins in its first place on both sides.
      put('systems/alpha/planets/twice/planet.json', '{"name": "First", "size": 2, "name": "Second"}');
      put('systems/bom/system.json', `\ufeff${json({ name: 'With BOM', pos: [0.5, -1.25, 2] })}`);
      put('systems/broken/system.json', '{"name": ');
      put('systems/latin1/system.json', new Uint8Array([0x7b, 0x22, 0x6e, 0x22, 0x3a, 0x22, 0xe9, 0x22, 0x7d]));
      put('systems/map_only/map.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47]));
      put('systems/upper/SYSTEM.JSON', json({ name: 'never read' }));
      put('systems/nested/manifest.json', json({}));
      put('systems/readme.json', json({ name: 'not a system' }));
      put('systems/notes.txt/system.json', json({}));
      // Byte order and UTF-16 order disagree for these two slugs.
      put('systems/\uff21ster/system.json', json({ name: 'Fullwidth' }));
      put('systems/\u{1F680}rocket/system.json', json({ name: 'Astral' }));
      put('systems/\u00e9toile/planets/\u00e9lan/planet.json', json({ name: '\u00c9lan \u2013 one' }));
    });
    afterAll(() => rmSync(root, { recursive: true, force: true }));

    it('world and planet records match', () => {
      const world = compareTree(root);
      // The fixture only helps while it produces the cases it was written for.
      const alpha = world.systems.find((s) => s.slug === 'alpha');
      expect(alpha?.planetInfo.moonlet?.parent).toBe('dune');
      expect(alpha?.planetInfo.loop_a?.parent).toBeNull();
      expect(world.systems.map((s) => s.slug)).toContain('map_only');
      expect(world.systems.map((s) => s.slug)).not.toContain('readme.json');
    });
  });
});

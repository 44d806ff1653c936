export { loadCore, bindCore, VeskoCoreError } from './core';
export type { CoreExports, CoreOperation, VeskoCore } from './core';
export type * from './types';
export { TERRAIN_CLASSES } from './types';

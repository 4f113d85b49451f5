// What the block reader carries down a container tree.
import type { ContentBlock, Trigger } from '@dunmarrow/zoz';
import type { ObjectRecord } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';
import type { Json } from './json.js';

export interface BlockScope {
  /** Record ids of the containers above, nearest last. */
  chain: number[];
  hidden: boolean;
  parentLayout?: Json | null;
  alignment?: Json;
  master?: boolean;
  depth: number;
  triggers: Trigger[];
  visited: Set<number>;
  /** Interactions found (master bands drop them). */
  interactions: { count: number };
  /** Reads a slot list below a widget; passed down so widgets need not import the block reader. */
  readSlots(ctx: CptImporter, list: ObjectRecord, scope: BlockScope): Promise<ContentBlock[]>;
}

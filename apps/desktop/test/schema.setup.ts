// The page loads the schema validators on first use; every test here may check against them at once.
import { loadSchemaValidators } from '@dunmarrow/zoz';

import { loadBuilders } from '../src/stores/builders';

await loadSchemaValidators();
// The window opens a course only once the editing builders are in; tests open courses directly.
await loadBuilders();

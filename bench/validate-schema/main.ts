// The compiled whole-course validator against JSON.parse of the same text.
import { validateCourse } from '../../packages/zoz/src/generated/validators.js';
import { generateCourse, timePair } from './course';

const doc = generateCourse(1000);
const text = JSON.stringify(doc);
if (!validateCourse(doc)) {
  console.error('generated course does not pass the schema', validateCourse.errors?.slice(0, 3));
}
const [parse, schema] = timePair(
  () => JSON.parse(text),
  () => validateCourse(doc),
);
console.log(`FIGURE schema_1000_ms ${schema.toFixed(1)} -`);
console.log(`FIGURE json_parse_1000_ms ${parse.toFixed(1)} -`);
console.log(`FIGURE schema_vs_parse_ratio ${(schema / parse).toFixed(2)} <=3`);

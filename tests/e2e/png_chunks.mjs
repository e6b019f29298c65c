// The pieces of a PNG file the window test and the picture benchmark make their animations of.
import { crc32 } from "node:zlib";

export const be32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
};

// A chunk: its length, its type and data, and the checksum of both.
export const chunk = (type, data = Buffer.alloc(0)) => {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  return Buffer.concat([be32(data.length), body, be32(crc32(body))]);
};
